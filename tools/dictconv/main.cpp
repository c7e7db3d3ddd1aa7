// vostra-dictconv: writes a StarDict dictionary from CC-CEDICT or ECDICT data.
#include <iostream>

#include "tools/dictconv/DictConv.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return vostra::dictconv::RunDictConv(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "vostra-dictconv: " << e.what() << "\n";
    return vostra::dictconv::kFailed;
  }
}
