// This process as the system started it: the arguments main got, read again from the system, and
// the executable it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tarno/sistema/percorsi.hpp"
#include "tarno/sistema/processo.hpp"

namespace tarno::sistema {
namespace {

TEST(Processo, ArgomentiEdEseguibile) {
  const auto argomenti = argomenti_del_processo();
  ASSERT_FALSE(argomenti.empty());
  // What main got, after the program's name (all ASCII here: the narrow argv holds them whole on
  // every system), as the test runner gave it (its filter for this one test, say).
  const std::vector<std::string> argv = ::testing::internal::GetArgvs();
  ASSERT_FALSE(argv.empty());
  EXPECT_EQ(std::vector<std::string>(argomenti.begin() + 1, argomenti.end()),
            std::vector<std::string>(argv.begin() + 1, argv.end()));

  const auto eseguibile = eseguibile_corrente();
  ASSERT_TRUE(eseguibile.has_value());
  EXPECT_TRUE(eseguibile->is_absolute());
  EXPECT_TRUE(std::filesystem::is_regular_file(*eseguibile));
  // The program the arguments name first is this executable.
  EXPECT_TRUE(stesso_nome(eseguibile->stem(), percorso_da_utf8(argomenti.front()).stem()))
      << utf8_da_percorso(*eseguibile) << " / " << argomenti.front();
}

}  // namespace
}  // namespace tarno::sistema
