// Fixtures of the cupsfilter tests.
#include "cups_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "file_text.h"

namespace zqcupstest {

namespace fs = std::filesystem;

namespace {

// Puts name in place of each DemoPrinter: with Foo, zqDemoPrinterrc becomes zqFoorc. name must not
// contain DemoPrinter itself, because the search restarts from the beginning after each
// replacement and would not end.
std::string Renamed(const std::string& text, const std::string& name)
{
    std::string out = text;
    for (size_t at; (at = out.find("DemoPrinter")) != std::string::npos;) {
        out.replace(at, 11, name);
    }
    return out;
}

// The program a name stands for: itself when it holds a "/", else the first executable
// file of that name in PATH.
std::string ProgramPath(const std::string& name)
{
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // An empty entry stands for the current directory, as in a shell. The <= makes a trailing one
    // count: for "/a:" start reaches 3, the length, and "." is tried.
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = (end > start ? dirs.substr(start, end - start) : ".") + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return name;
}

}  // namespace

SamplePrinter::SamplePrinter()
{
    const std::string sample = std::string(ZQ_SOURCE_DIR) + "/sample/DemoPrinter/inf/";
    // File name and text both go through Renamed; the last two names hold no DemoPrinter and stay
    // as they are.
    for (const char* file : {"zqDemoPrinterfunc", "zqDemoPrinterrc", "DemoPrinter.pinf",
                             "PaperDimension", "ImagingArea"}) {
        printer_.WriteFile(Renamed(file, Name()),
                           Renamed(ReadFileText(sample + file), Name()));
    }
}

std::string SamplePrinter::MakePpd(const std::string& path) const
{
    const Outcome r = Run({ZQPPDGEN_BIN, Name(), path});
    return r.status == 0 ? path : "";
}

CupsConfig::CupsConfig(const std::string& dir)
{
    // dir must not hold these links yet, since create_symlink throws when the name is taken.
    const fs::path filters = fs::path(dir) / "serverbin" / "filter";
    fs::create_directories(filters);
    // CUPS's own filters; an installed zqcupsfilter is replaced by the build's.
    for (const auto& entry : fs::directory_iterator("/usr/lib/cups/filter")) {
        // Linking it here would make the create_symlink after the loop throw.
        if (entry.path().filename() == "zqcupsfilter") continue;
        fs::create_symlink(entry.path(), filters / entry.path().filename());
    }
    fs::create_symlink(ZQCUPSFILTER_BIN, filters / "zqcupsfilter");
    filesConf_ = dir + "/cups-files.conf";
    std::ofstream conf(filesConf_);
    // ServerBin is the directory above filter; CUPS adds that part itself.
    conf << "ServerBin " << dir << "/serverbin\nDataDir /usr/share/cups\n";
}

Outcome Run(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    ProcessSetup setup;
    for (const std::string& e : env) {
        // Splits at the first =, so A=b=c sets A to b=c. Without an = the variable is set to an
        // empty value.
        const size_t eq = e.find('=');
        setup.setEnv.emplace_back(e.substr(0, eq), eq == std::string::npos ? "" : e.substr(eq + 1));
    }
    // Only the file to start is looked up; the program gets argv[0] as the caller wrote it. An
    // empty argv makes at() throw.
    return RunProgram(ProgramPath(argv.at(0)), argv, setup);
}

std::string MakeDamagedPdf(const std::string& dir, Damage damage)
{
    const bool cut = damage == Damage::kCut;
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] "
                                        "/Count 4 >>"};
    // Object numbers are index + 1: catalog 1, page tree 2, pages 3 to 6, contents 7 to 10. The
    // third page (i = 2) thus uses object 9. The Kids list and the k == 8 below depend on this
    // order.
    for (int i = 0; i < 4; ++i)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " +
                          std::to_string(7 + i) + " 0 R >>");
    for (int i = 0; i < 4; ++i) {
        std::string body = "0.5 g 100 100 395 642 re f 0 G\n";
        // The 600 lines make the content long enough that a cut at a quarter falls among them,
        // after the gray area.
        for (int j = 0; j < 600; ++j)
            body += std::to_string(72 + j % 400) + " " + std::to_string(72 + j * 7 % 600) +
                    " m " + std::to_string(300 + j % 200) + " " +
                    std::to_string(500 + j * 3 % 300) + " l S\n";
        std::string filter;
        // The Length below is taken from the replaced body, so the damage stays inside this stream
        // and the objects after it can still be found.
        if (i == 2 && !cut) {
            body = std::string("x\x9c\x01\x02", 4) + "this is no compressed data";
            filter = " /Filter /FlateDecode";
        }
        objects.push_back("<< /Length " + std::to_string(body.size()) + filter +
                          " >>\nstream\n" + body + "\nendstream");
    }
    std::vector<size_t> offsets;
    size_t cutAt = 0;
    for (size_t k = 0; k < objects.size(); ++k) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
        // Index 8 is object 9. Cutting here also drops the xref table and the trailer, so a reader
        // has to find the objects without them.
        if (k == 8)  // into the third page's content
            cutAt = offsets.back() + objects[k].size() / 4;
    }
    const size_t xref = pdf.size();
    // The count includes entry 0, the head of the free list: 10 objects give "0 11".
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[32];
        // PDF requires entries of exactly 20 bytes: ten digits, a space, five digits, a space, n,
        // a space and the newline. The space before the newline must therefore stay.
        snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    const std::string path = dir + (cut ? "/cut.pdf" : "/broken-stream.pdf");
    // The temporary stream closes at the end of this statement, so its data is flushed before the
    // path is returned.
    std::ofstream(path, std::ios::binary) << (cut ? pdf.substr(0, cutAt) : pdf);
    return path;
}

}  // namespace zqcupstest
