// No download of the engine ever reaches the disk. The shell's one way to write a file the page
// sends is the save command with its dialog; the engine would otherwise save, with no click,
// whatever any frame loads as an attachment or in a type it cannot show, under names the page
// chooses, into the user's folders (and delete a file of the same name when it then fails).
// Internal to piattaforma/gtk.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "gobject.hpp"

namespace tarno::piattaforma::gtk {

// UI thread. The response decision's verdict for any frame: false when the engine would turn
// the response into a download (an attachment, or a media type it cannot show).
bool mostrabile(WebKitResponsePolicyDecision* decisione);

// UI thread. For as long as it lives, every download the web context starts (a link
// with the download attribute, a response that slipped past the decisions) is cancelled at once,
// before it has a destination.
class RifiutoScaricamenti {
 public:
  explicit RifiutoScaricamenti(WebKitWebContext* contesto);

 private:
  Segnale iniziato_;
};

}  // namespace tarno::piattaforma::gtk
