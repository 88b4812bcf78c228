// Which responses a frame may show rather than have saved: only those without a disposition or
// with an inline one.
#include <gtest/gtest.h>

#include "disposizione.hpp"

namespace tarno::piattaforma::gtk {
namespace {

TEST(Disposizione, SoloInLineaSiMostra) {
  for (std::string_view v : {"", "  ", "inline", "INLINE", " Inline ; filename=\"a.html\"", "inline;x=1"})
    EXPECT_TRUE(in_linea(v)) << v;
  for (std::string_view v : {"attachment", "Attachment; filename=\"evil.sh\"", "attachment;filename*=UTF-8''x.desktop",
                             "inlinex", "in line", "form-data; name=x", "; filename=\"evil.sh\"", "qualcosa"})
    EXPECT_FALSE(in_linea(v)) << v;
}

}  // namespace
}  // namespace tarno::piattaforma::gtk
