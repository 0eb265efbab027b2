// Running jobs through the real CUPS filter chain with cupsfilter (no daemon): a copy of the
// bundled sample printer under the test install root, its PPD made by zqppdgen, and a
// private cups-files.conf whose ServerBin holds CUPS's own filters and zqcupsfilter.
#ifndef ZQCUPS_TEST_CUPS_FIXTURE_H
#define ZQCUPS_TEST_CUPS_FIXTURE_H

#include <string>
#include <utility>
#include <vector>

#include "filter_harness.h"
#include "run_program.h"

namespace zqcupstest {

// The sample printer's files copied under the test root with the fixture printer's name.
class SamplePrinter {
public:
    SamplePrinter();
    const std::string& Name() const { return printer_.Name(); }
    std::string InfFile(const std::string& name) const { return printer_.InfDir() + "/" + name; }
    // Makes the PPD with zqppdgen; "" when that fails.
    std::string MakePpd(const std::string& path) const;

private:
    pwgtest::FixturePrinter printer_;
};

// A ServerBin (filter/ with links to CUPS's filters and zqcupsfilter) and cups-files.conf.
class CupsConfig {
public:
    explicit CupsConfig(const std::string& dir);
    const std::string& FilesConf() const { return filesConf_; }

private:
    std::string filesConf_;
};

// What a program run by Run left: exit status (-1 for a signal), the printer job or other
// standard output, standard error.
using Outcome = ProgramResult;

// Runs a program with the arguments (argv[0] without a "/" is looked up in PATH); standard
// input empty, the environment with `env` ("NAME=value") added.
Outcome Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// A PDF of four pages (a gray area and lines on each) damaged in its third page: the file
// cut inside that page's content ("cut.pdf": Ghostscript draws page 3 in part and says so,
// page 4 has nothing left to draw), or that page's compressed content not being compressed
// data ("broken-stream.pdf", the rest of the file whole). Its path in dir.
enum class Damage { kCut, kBrokenStream };
std::string MakeDamagedPdf(const std::string& dir, Damage damage);

}  // namespace zqcupstest

#endif  // ZQCUPS_TEST_CUPS_FIXTURE_H
