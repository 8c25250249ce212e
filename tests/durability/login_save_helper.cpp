// Saves the login files of one folder in a loop until it is killed.
#include <string>

#include "login_versions.h"
#include "util/background_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  for (int round = 0;; ++round) {
    const auto& names = orv::test::loginFileNames();
    for (std::size_t f = 0; f < names.size(); ++f)
      orv::fileWriter().write(folder + "/" + names[f], orv::test::loginFileVersion(f, (round + 1 + f) % 3), 0600);
    orv::fileWriter().waitIdle();
  }
}
