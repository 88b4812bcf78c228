// The owner of a POSIX file descriptor on real descriptors: closed once when it goes, passed on
// when moved, let go when asked, and a close that reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

#include "tarno/sistema/descrittore.hpp"

namespace tarno::sistema {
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
    EXPECT_TRUE(d.valida());
    EXPECT_TRUE(aperto(fd));
  }
  EXPECT_FALSE(aperto(fd));
}

TEST(Descrittore, SpostatoPassaIlDescrittoreEChiudeQuelloCheTeneva) {
  Descrittore a(nuovo());
  Descrittore b(nuovo());
  const int fa = a.get(), fb = b.get();
  b = std::move(a);
  EXPECT_FALSE(a.valida());
  EXPECT_EQ(b.get(), fa);
  EXPECT_FALSE(aperto(fb));
  EXPECT_TRUE(aperto(fa));
  Descrittore c(std::move(b));
  EXPECT_EQ(c.get(), fa);
  EXPECT_FALSE(b.valida());
}

TEST(Descrittore, RilasciaNonChiudeEChiudiRiferisce) {
  Descrittore d(nuovo());
  const int fd = d.rilascia();
  EXPECT_FALSE(d.valida());
  EXPECT_TRUE(aperto(fd));
  d.reimposta(fd);
  EXPECT_TRUE(d.chiudi().has_value());
  EXPECT_FALSE(aperto(fd));
  EXPECT_FALSE(d.valida());
  EXPECT_EQ(d.chiudi().error(), std::errc::bad_file_descriptor);  // nothing held
}

}  // namespace
}  // namespace tarno::sistema
