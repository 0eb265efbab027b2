// zqppdgen: writes the PPD of a model installed under the install root.
//
//   zqppdgen <model> [<output file>]
//   zqppdgen --help | --version
//
// The PPD goes to the output file, or to standard output. Exit status 0, or 1 with a
// message on standard error when the model's files cannot be read.
#include <cstdio>
#include <fstream>
#include <string>

#include "model.h"
#include "ppd_writer.h"
#include "program_info.h"
#include "tool_paths.h"

namespace {

const char kUsage[] =
    "Usage: zqppdgen <model> [<output file>]\n"
    "Writes the PPD of a model installed under the install root to the file, or to\n"
    "standard output. See zqppdgen(8).\n";

}  // namespace

int main(int argc, char** argv)
{
    if (zqcups::ShowProgramInfo(argc, argv, "zqppdgen", kUsage)) return 0;
    if (argc < 2 || argc > 3) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    zqdriver::ModelInfo model;
    std::string error;
    const std::string root = zqdriver::DefaultToolPaths().installRoot;
    if (zqdriver::LoadModel(root, argv[1], &model, &error) != 0) {
        std::fprintf(stderr, "zqppdgen: %s\n", error.c_str());
        return 1;
    }
    const std::string ppd = zqcups::FormatPpd(model);
    if (argc == 2) {
        return std::fwrite(ppd.data(), 1, ppd.size(), stdout) == ppd.size() ? 0 : 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << ppd;
    out.close();
    if (!out) {
        std::fprintf(stderr, "zqppdgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
