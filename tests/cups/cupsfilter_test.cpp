// Jobs through the real CUPS filter chain (cupsfilter, no daemon) into zqcupsfilter, each
// printer job read back with libcups: pages, raster size of the paper, colour space, and
// the PJL lines the options imply.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cups_fixture.h"
#include "cups_readback.h"
#include "file_text.h"

namespace {

using zqcupstest::Outcome;

constexpr char kTestPage[] = "/usr/share/cups/data/default-testpage.pdf";
constexpr char kManual[] = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
constexpr char kImage[] = "/usr/share/cups/doc-root/images/smiley.jpg";

// Two pages of PostScript and a short text, written by the suite.
constexpr char kPostScript[] =
    "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n"
    "%%Page: 1 1\n/Helvetica findfont 48 scalefont setfont 72 600 moveto (One) show showpage\n"
    "%%Page: 2 2\n0 0 1 setrgbcolor 72 72 200 200 rectfill showpage\n%%EOF\n";
constexpr char kText[] = "A plain text job.\nIt has two lines.\n";

class CupsfilterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch_ = new TempDir();
        printer_ = new zqcupstest::SamplePrinter();
        config_ = new zqcupstest::CupsConfig(scratch_->Path());
        ppd_ = printer_->MakePpd(scratch_->File("queue.ppd"));
        std::filesystem::create_directories(scratch_->File("tmp"));
        scratch_->Write("two-pages.ps", kPostScript);
        scratch_->Write("note.txt", kText);
    }
    static void TearDownTestSuite()
    {
        delete config_;
        delete printer_;
        delete scratch_;
    }

    // cupsfilter on a file with options ("name=value") and copies.
    static Outcome Print(const std::string& file, const std::vector<std::string>& options,
                         int copies = 1)
    {
        std::vector<std::string> argv = {"cupsfilter", "-e", "-c", config_->FilesConf(), "-p",
                                         ppd_, "-m", "printer/foo", "-n", std::to_string(copies)};
        for (const std::string& o : options) {
            argv.push_back("-o");
            argv.push_back(o);
        }
        argv.push_back(file);
        return zqcupstest::Run(argv, {"TMPDIR=" + scratch_->File("tmp")});
    }

    static std::vector<std::string> TempFilesLeft() { return ListDirectory(scratch_->File("tmp")); }

    static TempDir* scratch_;
    static zqcupstest::SamplePrinter* printer_;
    static zqcupstest::CupsConfig* config_;
    static std::string ppd_;
};

TempDir* CupsfilterTest::scratch_ = nullptr;
zqcupstest::SamplePrinter* CupsfilterTest::printer_ = nullptr;
zqcupstest::CupsConfig* CupsfilterTest::config_ = nullptr;
std::string CupsfilterTest::ppd_;

struct JobCase {
    const char* what;
    std::string file;                  // a path, or a name in the scratch directory
    std::vector<std::string> options;
    int copies;
    int pages;
    int width, height;                 // raster size of the paper
    unsigned colorSpace;               // 19 sRGB, 18 sGray
    std::vector<std::string> pjl;      // lines the PJL header must hold
};

TEST_F(CupsfilterTest, OptionsReachThePrinterJob)
{
    ASSERT_FALSE(ppd_.empty()) << "zqppdgen failed";
    const std::vector<JobCase> cases = {
        {"stored settings", kTestPage, {}, 1, 1, 2479, 3508, 19,
         {"@PJL SET PAPER=A4", "@PJL SET RENDERMODE=COLOR", "@PJL SET DUPLEX=OFF",
          "@PJL SET PRINTQUALITY=NORMAL", "@PJL SET MEDIATYPE=REGULAR", "@PJL SET SOURCETRAY=AUTO",
          "@PJL SET BORDERLESS=OFF"}},
        {"IPP names", kManual,
         {"page-ranges=1-3", "media=a5", "sides=two-sided-long-edge",
          "print-color-mode=monochrome", "print-quality=3", "media-type=stationery-lightweight",
          "media-source=by-pass-tray"},
         1, 3, 1750, 2479, 18,
         {"@PJL SET PAPER=A5", "@PJL SET DUPLEX=ON", "@PJL SET RENDERMODE=GRAYSCALE",
          "@PJL SET PRINTQUALITY=DRAFT", "@PJL SET MEDIATYPE=THIN", "@PJL SET SOURCETRAY=MPTRAY"}},
        {"PPD names", kTestPage,
         {"PageSize=Letter", "Duplex=DuplexTumble", "ColorModel=RGB", "cupsPrintQuality=High",
          "MediaType=Thick", "InputSlot=Tray2"},
         1, 1, 2550, 3300, 19,
         {"@PJL SET PAPER=LETTER", "@PJL SET DUPLEX=ON", "@PJL SET RENDERMODE=COLOR",
          "@PJL SET PRINTQUALITY=HIGH", "@PJL SET MEDIATYPE=THICK", "@PJL SET SOURCETRAY=TRAY2"}},
        {"borderless PWG media name and tray in media", kTestPage,
         {"media=A4.Fullbleed,Tray1", "ColorModel=Gray"}, 1, 1, 2479, 3508, 18,
         {"@PJL SET PAPER=A4", "@PJL SET BORDERLESS=ON", "@PJL SET SOURCETRAY=TRAY1"}},
        {"PostScript", "two-pages.ps", {"media=iso_a5_148x210mm"}, 1, 2, 1750, 2479, 19,
         {"@PJL SET PAPER=A5"}},
        {"image", kImage, {"media=letter"}, 1, 1, 2550, 3300, 19, {"@PJL SET PAPER=LETTER"}},
        {"text", "note.txt", {"print-color-mode=monochrome"}, 1, 1, 2479, 3508, 18,
         {"@PJL SET RENDERMODE=GRAYSCALE"}},
    };
    for (const JobCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = c.file[0] == '/' ? c.file : scratch_->File(c.file);
        const Outcome r = Print(file, c.options, c.copies);
        ASSERT_EQ(r.status, 0) << r.err;
        pwgtest::CupsJob job;
        ASSERT_TRUE(pwgtest::ReadBackWithCups(r.out, &job));
        ASSERT_EQ(job.pages.size(), static_cast<size_t>(c.pages));
        for (const pwgtest::CupsPage& page : job.pages) {
            EXPECT_EQ(page.header.cupsWidth, static_cast<unsigned>(c.width));
            EXPECT_EQ(page.header.cupsHeight, static_cast<unsigned>(c.height));
            EXPECT_EQ(static_cast<unsigned>(page.header.cupsColorSpace), c.colorSpace);
        }
        for (const std::string& line : c.pjl) {
            EXPECT_NE(job.pjlHeader.find(line + "\n"), std::string::npos) << line;
        }
        EXPECT_NE(r.err.find("PAGE: 1 "), std::string::npos);
    }
    EXPECT_TRUE(TempFilesLeft().empty());
}

// Copies come from the rendered pages: uncollated by pwgfilter, collated by the driver, and
// a collated duplex copy with an odd number of pages ends with a white back side.
TEST_F(CupsfilterTest, CopiesCollatedAndNot)
{
    struct CopiesCase {
        const char* what;
        std::vector<std::string> options;
        std::vector<int> order;  // page of the document for every output page, 0 = white
    };
    const std::vector<CopiesCase> cases = {
        {"uncollated", {"page-ranges=2-3", "collate=false"}, {1, 1, 1, 2, 2, 2}},
        {"collated", {"page-ranges=2-3", "collate=true"}, {1, 2, 1, 2, 1, 2}},
        {"collated duplex, odd pages",
         {"page-ranges=2", "multiple-document-handling=separate-documents-collated-copies",
          "sides=two-sided-long-edge"},
         {1, 0, 1, 0, 1}},
    };
    const Outcome single = Print(kManual, {"page-ranges=2-3"});
    ASSERT_EQ(single.status, 0) << single.err;
    pwgtest::CupsJob reference;
    ASSERT_TRUE(pwgtest::ReadBackWithCups(single.out, &reference));
    ASSERT_EQ(reference.pages.size(), 2u);
    ASSERT_NE(reference.pages[0].pixels, reference.pages[1].pixels);
    for (const CopiesCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = Print(kManual, c.options, 3);
        ASSERT_EQ(r.status, 0) << r.err;
        pwgtest::CupsJob job;
        ASSERT_TRUE(pwgtest::ReadBackWithCups(r.out, &job));
        ASSERT_EQ(job.pages.size(), c.order.size());
        for (size_t i = 0; i < c.order.size(); ++i) {
            const std::vector<uint8_t>& pixels = job.pages[i].pixels;
            if (c.order[i] == 0) {
                EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b == 0xff; }))
                    << "output page " << i + 1 << " is not white";
            } else if (c.order[i] == 1 || c.order[i] == 2) {
                // The long-edge back sides are turned: compare the front sides only.
                if (c.options.back().rfind("sides=", 0) == 0 && i % 2 == 1) continue;
                EXPECT_TRUE(pixels == reference.pages[static_cast<size_t>(c.order[i] - 1)].pixels)
                    << "output page " << i + 1;
            }
        }
        // One PJL job: one header and one end of job.
        EXPECT_EQ(r.out.find("@PJL ENTER LANGUAGE", 100), r.out.find("@PJL ENTER LANGUAGE"));
    }
    EXPECT_TRUE(TempFilesLeft().empty());
}

// Without fidelity a value the model does not offer gives way to the queue's default: one
// WARNING line names the option, the value and what was used, and the job prints.
TEST_F(CupsfilterTest, UnofferedValuesGiveWayToTheQueueDefaults)
{
    struct SubstitutionCase {
        const char* option;
        std::string warning;
        const char* pjl;
    };
    const std::vector<SubstitutionCase> cases = {
        {"MediaType=Glossy",
         "WARNING: MediaType=Glossy: Glossy is not offered by " + printer_->Name() +
             "; Plain is used instead\n",
         "@PJL SET MEDIATYPE=REGULAR"},
        {"media=a3",
         "WARNING: media=a3: A3 is not offered by " + printer_->Name() + "; A4 is used instead\n",
         "@PJL SET PAPER=A4"},
        {"PageSize=Foo", "WARNING: PageSize=Foo: unknown value; A4 is used instead\n",
         "@PJL SET PAPER=A4"},
    };
    for (const SubstitutionCase& c : cases) {
        SCOPED_TRACE(c.option);
        const Outcome r = Print(kTestPage, {c.option});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        pwgtest::CupsJob job;
        ASSERT_TRUE(pwgtest::ReadBackWithCups(r.out, &job));
        EXPECT_EQ(job.pages.size(), 1u);
        EXPECT_NE(job.pjlHeader.find(c.pjl), std::string::npos);
    }
}

// An impossible option, a document the renderer cannot run and unreadable printer files:
// the ERROR line names the cause, the status is not 0 and there is no printer job.
TEST_F(CupsfilterTest, FailuresGiveErrorLineAndNoOutput)
{
    struct FailureCase {
        const char* what;
        std::vector<std::string> options;
        std::string message;
    };
    // With ipp-attribute-fidelity a value the model does not offer refuses the job.
    const std::vector<FailureCase> options = {
        {"value the model does not allow", {"MediaType=Glossy", "ipp-attribute-fidelity=true"},
         "ERROR: The job's option MediaType=Glossy: Glossy is not offered by " +
             printer_->Name()},
        {"paper the model does not have", {"media=iso_a3_297x420mm", "ipp-attribute-fidelity=true"},
         "ERROR: The job's option media=iso_a3_297x420mm: A3 is not offered by " +
             printer_->Name()},
        {"unknown duplex keyword", {"sides=two-sided", "ipp-attribute-fidelity=true"},
         "ERROR: The job's option sides=two-sided: unknown value"},
        {"copies beyond the model's range", {"copies=1000", "ipp-attribute-fidelity=true"},
         "ERROR: The job's option copies=1000: out of range 1..999"},
    };
    for (const FailureCase& c : options) {
        SCOPED_TRACE(c.what);
        const Outcome r = Print(kTestPage, c.options);
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find(c.message + "\n"), std::string::npos) << r.err;
    }

    // The PostScript reaches the filter as it is, or through CUPS's gstopdf as a PDF
    // without pages.
    scratch_->Write("broken.ps", "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n/x undefinedname\nshowpage\n");
    const std::vector<std::pair<Outcome, std::string>> documents = {
        {zqcupstest::Run({ZQCUPSFILTER_BIN, "1", "u", "t", "1", "", scratch_->File("broken.ps")},
                         {"PPD=" + ppd_, "CONTENT_TYPE=application/vnd.cups-postscript"}),
         "ERROR: Ghostscript cannot render the document (status 1): "},
        {Print(scratch_->File("broken.ps"), {}), "ERROR: Ghostscript found no page in the document\n"},
    };
    for (const auto& [r, message] : documents) {
        SCOPED_TRACE(message);
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }

    // A printer file missing or broken: the job does not start.
    const std::string rc = printer_->InfFile("zq" + printer_->Name() + "rc");
    const std::string pinf = printer_->InfFile(printer_->Name() + ".pinf");
    const std::string dimension = printer_->InfFile("PaperDimension");
    struct FileCase {
        const char* what;
        std::string path;
        bool remove;
        std::string content;
        std::string message;
    };
    const std::vector<FileCase> files = {
        {"settings file missing", rc, true, "", "cannot open " + rc},
        {"settings file with a bad header", rc, false, "PageSize=A4\n[x]\n",
         rc + ": bad section header"},
        {"paper info file missing", pinf, true, "", "cannot open " + pinf},
        {"paper info file without records", pinf, false, "only three words\n",
         pinf + ": no header"},
        {"PaperDimension missing", dimension, true, "", "cannot open " + dimension},
    };
    for (const FileCase& c : files) {
        SCOPED_TRACE(c.what);
        const std::string saved = ReadFileText(c.path);
        std::filesystem::remove(c.path);
        if (!c.remove) std::ofstream(c.path) << c.content;
        const Outcome r = Print(kTestPage, {});
        std::filesystem::remove(c.path);
        std::ofstream(c.path) << saved;
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find("ERROR: Cannot read the printer's files: " + c.message + "\n"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_TRUE(TempFilesLeft().empty());
}

// A job refused before its document is read still reads the document on standard input to
// its end: the filter before it in the chain writes all of it without a broken pipe.
TEST_F(CupsfilterTest, RefusedJobReadsItsWholeInput)
{
    struct DrainCase {
        const char* what;
        std::string options;
        std::string tmpDir;
        std::string removedFile;
        std::string message;
    };
    const std::string rc = printer_->InfFile("zq" + printer_->Name() + "rc");
    const std::vector<DrainCase> cases = {
        {"impossible option", "MediaType=Glossy ipp-attribute-fidelity=true", scratch_->File("tmp"), "",
         "ERROR: The job's option MediaType=Glossy"},
        {"settings file missing", "", scratch_->File("tmp"), rc,
         "ERROR: Cannot read the printer's files: cannot open " + rc},
        {"no temporary directory", "", scratch_->File("no-such-dir"), "",
         "ERROR: cannot create a temporary file in " + scratch_->File("no-such-dir")},
    };
    const std::string document = ReadFileText(kManual);
    ASSERT_GT(document.size(), 4u * 65536u);
    const std::string errPath = scratch_->File("drain.err");
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    for (const DrainCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string savedFile = c.removedFile.empty() ? "" : ReadFileText(c.removedFile);
        if (!c.removedFile.empty()) std::filesystem::remove(c.removedFile);
        int in[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        ProcessSetup setup;
        setup.stdinFd = in[0];
        setup.stdoutFile = "/dev/null";
        setup.stderrFile = errPath;
        setup.setEnv = {{"PPD", ppd_}, {"TMPDIR", c.tmpDir}, {"CONTENT_TYPE", "application/pdf"},
                        {"PATH", "/usr/bin:/bin"}};
        const pid_t pid = StartProgram(ZQCUPSFILTER_BIN,
                                       {ZQCUPSFILTER_BIN, "3", "u", "t", "1", c.options}, setup);
        close(in[0]);
        // The writer: the whole document, in pieces as pdftopdf writes it.
        bool written = pid > 0;
        for (size_t at = 0; written && at < document.size();) {
            const ssize_t n = write(in[1], document.data() + at, std::min<size_t>(8192, document.size() - at));
            if (n < 0 && errno == EINTR) continue;
            written = n > 0;
            if (written) at += static_cast<size_t>(n);
        }
        const int writeErrno = errno;
        close(in[1]);
        const ProgramResult r = pid > 0 ? WaitProgram(pid) : ProgramResult{};
        if (!c.removedFile.empty()) std::ofstream(c.removedFile) << savedFile;
        const std::string err = ReadFileText(errPath);
        EXPECT_TRUE(written) << std::strerror(writeErrno) << "\n" << err;
        EXPECT_GT(r.status, 0);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    sigaction(SIGPIPE, &saved, nullptr);
    EXPECT_TRUE(TempFilesLeft().empty());
}

// A monochrome job is rendered gray by Ghostscript and sent as rendered: white paper stays
// 255 and every level is Ghostscript's own (within one), with either option name.
TEST_F(CupsfilterTest, MonochromeJobIsGhostscriptsGray)
{
    std::vector<std::vector<uint8_t>> rendered;
    ASSERT_TRUE(pwgtest::RenderGrayWithGhostscript(kTestPage, 2479, 3508, &rendered));
    ASSERT_EQ(rendered.size(), 1u);
    for (const char* option : {"ColorModel=Gray", "print-color-mode=monochrome"}) {
        SCOPED_TRACE(option);
        const Outcome r = zqcupstest::Run({ZQCUPSFILTER_BIN, "1", "alice", "testpage", "1", option,
                                           kTestPage},
                                          {"PPD=" + ppd_, "TMPDIR=" + scratch_->File("tmp")});
        ASSERT_EQ(r.status, 0) << r.err;
        pwgtest::CupsJob job;
        ASSERT_TRUE(pwgtest::ReadBackWithCups(r.out, &job));
        ASSERT_EQ(job.pages.size(), 1u);
        EXPECT_TRUE(pwgtest::GrayPageMatches(job.pages[0], rendered[0]));
    }
    EXPECT_TRUE(TempFilesLeft().empty());
}

// The generated PPD passes cupstestppd (the filter found in a root that holds it), and its
// colour default is one CUPS knows as colour: with "Auto", cupsd gives every job
// print-color-mode=monochrome.
TEST_F(CupsfilterTest, PpdPassesCupstestppd)
{
    ASSERT_FALSE(ppd_.empty());
    const std::string text = ReadFileText(ppd_);
    EXPECT_NE(text.find("*DefaultColorModel: RGB\n"), std::string::npos);
    EXPECT_EQ(text.find("*ColorModel Auto"), std::string::npos);
    const std::string root = scratch_->File("root");
    std::filesystem::create_directories(root + "/usr/lib/cups/filter");
    std::filesystem::create_symlink(ZQCUPSFILTER_BIN, root + "/usr/lib/cups/filter/zqcupsfilter");
    const Outcome r = zqcupstest::Run({"cupstestppd", "-R", root, ppd_});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("FAIL"), r.out.find("PPD file: FAIL")) << r.out;
    EXPECT_EQ(r.out.find("**FAIL**"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// Whether any process has the text in its command line.
bool ProcessMentions(const std::string& text)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string cmdline = ReadFileText(entry.path().string() + "/cmdline");
        if (cmdline.find(text) != std::string::npos) return true;
    }
    return false;
}

// SIGTERM while a 36-page job renders: the printer job is closed with the end of job, the
// filter ends with status 0, and no renderer, pwgfilter or temporary file is left.
TEST_F(CupsfilterTest, CancelClosesTheJobAndLeavesNothing)
{
    const std::string tmp = scratch_->File("cancel-tmp");
    std::filesystem::create_directories(tmp);
    const std::string outPath = scratch_->File("cancel.out");
    int errPipe[2];
    ASSERT_EQ(pipe(errPipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, kManual, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    const std::vector<std::string> env = {"PPD=" + ppd_, "TMPDIR=" + tmp,
                                          "CONTENT_TYPE=application/vnd.cups-pdf", "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const char* argv[] = {ZQCUPSFILTER_BIN, "7", "alice", "manual", "1", "", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, ZQCUPSFILTER_BIN, &actions, nullptr, const_cast<char**>(argv),
                          envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(errPipe[1]);

    // Wait until the second page is being rendered and pwgfilter has begun the first (it
    // writes nothing before; Ghostscript may be a page or two ahead of it), then cancel.
    std::unique_ptr<FILE, int (*)(FILE*)> err(fdopen(errPipe[0], "r"), fclose);
    char line[1024];
    std::string log;
    while (fgets(line, sizeof line, err.get()) != nullptr) {
        log += line;
        if (std::string(line).rfind("PAGE: 2 ", 0) == 0) break;
    }
    const auto started = [&outPath] { return !ReadFileText(outPath).empty(); };
    for (int i = 0; i < 3000 && !started(); ++i) usleep(10000);
    ASSERT_TRUE(started()) << log;
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    while (fgets(line, sizeof line, err.get()) != nullptr) log += line;
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;

    const std::string out = ReadFileText(outPath);
    const std::string endOfJob = pwgtest::kUel + "@PJL EOJ NAME=\"manual\"\r\n" + pwgtest::kUel;
    ASSERT_GE(out.size(), endOfJob.size());
    EXPECT_EQ(out.substr(out.size() - endOfJob.size()), endOfJob);
    EXPECT_LT(out.size(), 36u * 100000u) << "the job went on after the cancel";
    EXPECT_TRUE(ListDirectory(tmp).empty());
    EXPECT_FALSE(ProcessMentions(tmp));
}

}  // namespace
