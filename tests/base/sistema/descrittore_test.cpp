// The one owner of a file descriptor: it closes what it holds exactly once, passes it on when
// moved, and lets it go when asked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

#include "tarno/posix/descrittore.hpp"

namespace tarno::posix {
namespace {

bool aperto(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int nuovo() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  return fd;
}

TEST(Descrittore, ChiudeQuandoVa) {
  int fd;
  {
    Descrittore d(nuovo());
    fd = d.get();
    EXPECT_TRUE(d.valido());
    EXPECT_TRUE(aperto(fd));
  }
  EXPECT_FALSE(aperto(fd));
}

TEST(Descrittore, SpostatoPassaIlDescrittoreEChiudeQuelloCheTeneva) {
  Descrittore a(nuovo());
  Descrittore b(nuovo());
  const int fa = a.get(), fb = b.get();
  b = std::move(a);
  EXPECT_FALSE(a.valido());
  EXPECT_EQ(b.get(), fa);
  EXPECT_FALSE(aperto(fb));
  EXPECT_TRUE(aperto(fa));
  Descrittore c(std::move(b));
  EXPECT_EQ(c.get(), fa);
  EXPECT_FALSE(b.valido());
}

TEST(Descrittore, RilasciaNonChiudeEChiudiRiferisce) {
  Descrittore d(nuovo());
  const int fd = d.rilascia();
  EXPECT_FALSE(d.valido());
  EXPECT_TRUE(aperto(fd));
  d.reimposta(fd);
  EXPECT_TRUE(d.chiudi().has_value());
  EXPECT_FALSE(aperto(fd));
  EXPECT_FALSE(d.valido());
  EXPECT_EQ(d.chiudi().error(), std::errc::bad_file_descriptor);  // nothing held
}

}  // namespace
}  // namespace tarno::posix
