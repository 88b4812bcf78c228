/*
 * Judges a response by its media type and then its Content-Disposition header, and separately
 * cancels downloads through a signal on the web context; the two share no state.
 */
#include "scaricamenti.hpp"

#include "disposizione.hpp"

#include <libsoup/soup.h>


namespace tarno::piattaforma::gtk {

bool mostrabile(WebKitResponsePolicyDecision* decisione) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decisione)) return false;
  WebKitURIResponse* risposta = webkit_response_policy_decision_get_response(decisione);
  // With no response or no headers, `disposizione` stays null and the supported type alone
  // decides.
  SoupMessageHeaders* h = risposta ? webkit_uri_response_get_http_headers(risposta) : nullptr;
  const char* disposizione = h ? soup_message_headers_get_one(h, "Content-Disposition") : nullptr;
  return !disposizione || in_linea(disposizione);
}

// The handler captures nothing, so it never touches this object.
RifiutoScaricamenti::RifiutoScaricamenti(WebKitWebContext* contesto)
    : iniziato_(contesto,
                g_signal_connect(contesto, "download-started",
                                 G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer) {
                                   webkit_download_cancel(d);
                                 }),
                                 nullptr)) {}

}  // namespace tarno::piattaforma::gtk
