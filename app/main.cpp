// quillmarch: the game. `quillmarch --headless --script FILE` replays a scenario and
// prints its transcript; `quillmarch levels` prints the level catalogue.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "app/scenario_runner.hpp"
#include "levels/catalogue_listing.hpp"

#ifndef QM_VERSION
#define QM_VERSION "dev"
#endif

int main(int argc, char** argv) {
  CLI::App cli{"Quillmarch: draw one line through every cell."};
  cli.set_version_flag("--version", std::string("quillmarch ") + QM_VERSION);
  bool headless = false;
  std::string script;
  std::string dataDir;
  cli.add_flag("--headless", headless, "Run without a window (with --script)");
  cli.add_option("--script", script, "Scenario script to replay, - for standard input");
  cli.add_option("--data-dir", dataDir, "Keep progress in this folder instead of the data directory");
  CLI::App* levels = cli.add_subcommand("levels", "Print the level catalogue, one level per line");
  CLI11_PARSE(cli, argc, argv);

  if (levels->parsed()) {
    qm::PrintCatalogue(std::cout);
    return std::cout.good() ? 0 : 1;
  }
  if (headless || !script.empty()) {
    if (script.empty()) {
      std::cerr << "quillmarch: --headless needs --script FILE (or - for standard input)\n";
      return 2;
    }
    qm::ScenarioOptions options;
    if (!dataDir.empty()) options.dataDir = dataDir;
    std::ifstream file;
    std::istream* in = &std::cin;
    if (script != "-") {
      file.open(script);
      if (!file) {
        std::cerr << "quillmarch: cannot read script " << script << '\n';
        return 2;
      }
      in = &file;
    }
    std::ios::sync_with_stdio(false);
    qm::ScenarioRunner runner(std::cout, options);
    return runner.Run(*in, std::cerr);
  }
  std::cerr << "quillmarch: this build has no desktop window yet.\n"
               "Play a scripted session instead: quillmarch --headless --script FILE (see docs/scenarios.md)\n";
  return 1;
}
