// Pictures of finished jobs: the copy of a job's output, the thread that draws it, the kept
// pictures and the web page that shows them.
#include "web/job_pictures.h"

#include "job_review.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace {

// Copies the start of a job's output on the thread that writes it, and draws the copy on one
// background thread for the web pages to show. A JobPictureTap gathers the bytes and its
// destructor submits them; Submit files an undrawn record and queues the work; the thread draws
// with the lock released and stores the result in the record with the same printer and job IDs.
// Records, queue and stop flag share one mutex, and readers get copies. StartJobPictures must run
// before the first tap is made, because a tap reads the on/off flag once, when constructed.
const char kPagePath[] = "/pictures";
const char kPicturePath[] = "/pictures.png";
// Jobs waiting to be drawn at most; a job beyond them is shown without a picture.
constexpr size_t kMaxWaiting = 4;

// Has three states: being drawn (drawn is false), drawn with a PNG, and given up with a note. Both
// IDs are needed to find it, since PAPPL numbers jobs per printer.
struct Picture {
    int printerId = 0;
    int jobId = 0;
    bool drawn = false;         // png or note is final
    std::vector<uint8_t> png;   // empty when the job could not be drawn
    std::string note;           // why there is no picture
};

// Moved from the tap to the queue and on to the thread, so the job's bytes, up to 32 MiB, are not
// copied again.
struct Work {
    int printerId;
    int jobId;
    std::vector<uint8_t> bytes;
    bool cut;
    bool shortEdge;
};

// The kept pictures and the thread that draws them; one for the process.
class Pictures {
public:
    // Destroying a std::thread that is still joinable would end the process.
    ~Pictures() { Stop(); }

    void Start()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second call finds the thread joinable and starts no other.
        if (!thread_.joinable())
            thread_ = std::thread([this] { Draw(); });
    }

    void Stop()
    {
        {
            // The flag is set under the lock so that the thread cannot miss it between testing its
            // condition and going to sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // Joined without the lock, because Draw needs the lock to finish. After the first join the
        // thread is no longer joinable, so the call from the destructor does nothing more.
        if (thread_.joinable())
            thread_.join();
    }

    // A job whose output has ended: kept as being drawn, or with its note when it cannot be.
    void Submit(Work work)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The record is made first, so a job turned away below still appears with its note. The
        // reference holds only while the lock does.
        Picture& picture = Keep(work.printerId, work.jobId);
        // Bounds the memory: at most 4 copies of up to 32 MiB wait, 128 MiB in all, besides the
        // one being drawn.
        if (waiting_.size() >= kMaxWaiting) {
            picture.drawn = true;
            picture.note = "not drawn: too many jobs ended at once";
            return;
        }
        waiting_.push_back(std::move(work));
        wake_.notify_all();
    }

    // A copy of the job's picture; false when none is kept for it.
    bool Find(int printerId, int jobId, Picture* out)
    {
        // The PNG is copied too, because the record may be dropped as soon as the lock is
        // released.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Picture& picture : kept_)
            if (picture.printerId == printerId && picture.jobId == jobId) {
                *out = picture;
                return true;
            }
        return false;
    }

private:
    // The caller must hold the mutex. An earlier record of the same job is removed first, so a job
    // has at most one.
    Picture& Keep(int printerId, int jobId)
    {
        kept_.erase(std::remove_if(kept_.begin(), kept_.end(),
                                   [&](const Picture& p) {
                                       return p.printerId == printerId && p.jobId == jobId;
                                   }),
                    kept_.end());
        // Leaves at most 19 records, so that the one added next makes 20. The oldest are at the
        // front.
        while (kept_.size() >= kKeptPictures)
            kept_.pop_front();
        kept_.push_back({printerId, jobId, false, {}, ""});
        return kept_.back();
    }

    void Draw()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // The condition is tested before sleeping and after waking, so work queued while the
            // thread was drawing is found and a spurious wake-up does no harm.
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            // Tested before the queue is read: on stopping, jobs still waiting are left undrawn.
            if (stopping_)
                return;
            Work work = std::move(waiting_.front());
            waiting_.pop_front();
            // Drawing may take long, and without this Submit and Find would block the job threads
            // and web pages meanwhile. The work is a local object by now.
            lock.unlock();
            jobview::SheetOptions options;
            options.maxPages = kPicturePages;
            options.pagesPerRow = static_cast<int>(kPicturePages);
            std::vector<uint8_t> png;
            std::string error;
            // Starts as a failure, so an exception in the drawing counts as one.
            int status = 1;
            // An exception that left the thread's function would end the whole process.
            try {
                status = jobview::FirstPagesPng(
                    work.bytes.data(), work.bytes.size(), options, &png, &error,
                    work.shortEdge ? jobview::Binding::Short : jobview::Binding::Long);
            } catch (const std::exception& e) {
                error = std::string("cannot draw it: ") + e.what();
            }
            // When a shortened copy cannot be drawn, the size is given as the reason in place of
            // the decoder's error; 32 << 20 shifted back gives "32 MiB". A shortened copy that
            // draws well keeps its picture.
            if (status != 0 && work.cut)
                error = "its first pages are larger than the " +
                        std::to_string(kPictureBytes >> 20) + " MiB kept for a picture";
            lock.lock();
            // The record is searched again because newer jobs may have pushed it out while the
            // lock was free; the result is then dropped. A pointer kept from before could be
            // dangling.
            for (Picture& picture : kept_)
                if (picture.printerId == work.printerId && picture.jobId == work.jobId) {
                    picture.drawn = true;
                    if (status == 0)
                        picture.png = std::move(png);
                    else
                        picture.note = "no picture: " + error;
                }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Picture> kept_;
    std::deque<Work> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};

Pictures g_pictures;
// Atomic because it is set at start and read on the threads of jobs and web requests.
std::atomic<bool> g_enabled{false};

// The value of name=NUMBER in a query string, or 0.
int QueryNumber(const char* query, const char* name)
{
    const size_t len = strlen(name);
    // Looks at the start of each part between "&": in "printer=2&job=15" the name "job" gives 15.
    // The "=" must follow directly, so "jobs=3" does not count. A null query gives 0, which is no
    // job's ID.
    for (const char* p = query; p && *p;) {
        if (strncmp(p, name, len) == 0 && p[len] == '=')
            return atoi(p + len + 1);
        p = strchr(p, '&');
        if (p)
            ++p;
    }
    return 0;
}

bool ServePicture(pappl_client_t* client, void*)
{
    // True tells PAPPL that the request is dealt with; here the authorization check has sent the
    // answer.
    if (!papplClientHTMLAuthorize(client))
        return true;
    const char* query = papplClientGetOptions(client);
    Picture picture;
    // A picture that is unknown, still being drawn or given up is "not found" alike.
    if (!g_pictures.Find(QueryNumber(query, "printer"), QueryNumber(query, "job"), &picture) ||
        picture.png.empty()) {
        papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
        return true;
    }
    // A HEAD request gets the header with the PNG's length but no body.
    if (papplClientRespond(client, HTTP_STATUS_OK, nullptr, "image/png", 0, picture.png.size()) &&
        papplClientGetMethod(client) == HTTP_STATE_GET)
        httpWrite2(papplClientGetHTTP(client), reinterpret_cast<const char*>(picture.png.data()),
                   picture.png.size());
    return true;
}

void ShowJob(pappl_job_t* job, void* data)
{
    auto* client = static_cast<pappl_client_t*>(data);
    const int printerId = papplPrinterGetID(papplJobGetPrinter(job));
    const int jobId = papplJobGetID(job);
    const char* name = papplJobGetName(job);
    const char* user = papplJobGetUsername(job);
    // papplClientHTMLPrintf escapes what it inserts for %s, so job and user names cannot add
    // markup.
    papplClientHTMLPrintf(client, "<tr><td>%d</td><td>%s</td><td>%s</td><td>%s</td><td>", jobId,
                          name ? name : "", user ? user : "",
                          ippEnumString("job-state", static_cast<int>(papplJobGetState(job))));
    Picture picture;
    // The order matters: an undrawn record has an empty PNG too, and would otherwise show its
    // empty note. The browser turns "&amp;" back into "&", where QueryNumber splits.
    if (!g_pictures.Find(printerId, jobId, &picture))
        papplClientHTMLPuts(client, "no picture");
    else if (!picture.drawn)
        papplClientHTMLPuts(client, "being drawn");
    else if (picture.png.empty())
        papplClientHTMLPrintf(client, "%s", picture.note.c_str());
    else
        papplClientHTMLPrintf(client,
                              "<img src=\"%s?printer=%d&amp;job=%d\" alt=\"First pages of job "
                              "%d\">",
                              kPicturePath, printerId, jobId, jobId);
    papplClientHTMLPuts(client, "</td></tr>\n");
}

void ShowPrinter(pappl_printer_t* printer, void* data)
{
    auto* client = static_cast<pappl_client_t*>(data);
    papplClientHTMLPrintf(client,
                          "<h2 class=\"title\">%s</h2>\n<table class=\"list\"><thead><tr>"
                          "<th>Job</th><th>Name</th><th>User</th><th>State</th>"
                          "<th>First pages</th></tr></thead><tbody>\n",
                          papplPrinterGetName(printer));
    // Up to 20 jobs are listed per printer, but the 20 kept pictures are shared by all printers,
    // so older rows may say "no picture".
    papplPrinterIterateCompletedJobs(printer, ShowJob, client, 1,
                                     static_cast<int>(kKeptPictures));
    papplClientHTMLPuts(client, "</tbody></table>\n");
}

bool ServePage(pappl_client_t* client, void* data)
{
    if (!papplClientHTMLAuthorize(client))
        return true;
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0))
        return true;
    papplClientHTMLHeader(client, "Job Pictures", 0);
    papplClientHTMLPuts(client, "<div class=\"content\"><div class=\"row\"><div class=\"col-12\">"
                                "<h1 class=\"title\">Job Pictures</h1>\n");
    if (g_enabled)
        papplClientHTMLPrintf(client,
                              "<p>The first %d pages of the last %d finished jobs, as the "
                              "printer received them. The server option "
                              "<tt>job-pictures=off</tt> turns the pictures off.</p>\n",
                              static_cast<int>(kPicturePages), static_cast<int>(kKeptPictures));
    else
        papplClientHTMLPuts(client, "<p>Job pictures are off (server option "
                                    "<tt>job-pictures=off</tt>).</p>\n");
    papplSystemIteratePrinters(static_cast<pappl_system_t*>(data), ShowPrinter, client);
    papplClientHTMLPuts(client, "</div></div></div>\n");
    papplClientHTMLFooter(client);
    return true;
}

}  // namespace

int ReadJobPictureSetting(int num_options, cups_option_t* options, bool* enabled,
                          std::string* error)
{
    const char* value = cupsGetOption("job-pictures", num_options, options);
    // A missing option counts as on. The comparison is exact, so "ON" is an error, and *enabled is
    // then left as it was.
    if (!value || strcmp(value, "on") == 0) {
        *enabled = true;
    } else if (strcmp(value, "off") == 0) {
        *enabled = false;
    } else {
        *error = std::string("job-pictures must be on or off, not \"") + value + "\"";
        return -1;
    }
    return 0;
}

void StartJobPictures(pappl_system_t* system, bool enabled)
{
    g_enabled = enabled;
    if (enabled)
        g_pictures.Start();
    // Page and link are added even when pictures are off; the page then says so. The system is
    // passed along because ServePage iterates its printers.
    papplSystemAddResourceCallback(system, kPagePath, "text/html", ServePage, system);
    papplSystemAddResourceCallback(system, kPicturePath, "image/png", ServePicture, nullptr);
    papplSystemAddLink(system, "Job Pictures", kPagePath, PAPPL_LOPTIONS_NAVIGATION);
}

void StopJobPictures()
{
    g_pictures.Stop();
}

JobPictureTap::JobPictureTap(pappl_job_t* job) : job_(job), on_(g_enabled.load())
{
    if (!on_)
        return;
    // The job's sides, else the printer's default, as the job was printed with.
    ipp_attribute_t* attr = papplJobGetAttribute(job, "sides");
    const char* sides = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    if (sides) {
        // The job's own value wins over the printer's default; values other than short edge leave
        // the flag false.
        shortEdge_ = strcmp(sides, "two-sided-short-edge") == 0;
    } else {
        // The driver data is a very large structure, so it is put on the heap and not on the job
        // thread's stack.
        auto data = std::make_unique<pappl_pr_driver_data_t>();
        papplPrinterGetDriverData(papplJobGetPrinter(job), data.get());
        shortEdge_ = data->sides_default == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
    }
}

JobPictureTap::~JobPictureTap()
{
    // A canceled job or one without output files no record, so its row says "no picture". The job
    // must still exist when the tap is destroyed.
    if (!on_ || bytes_.empty() || papplJobIsCanceled(job_))
        return;
    g_pictures.Submit({papplPrinterGetID(papplJobGetPrinter(job_)), papplJobGetID(job_),
                       std::move(bytes_), cut_, shortEdge_});
}

void JobPictureTap::Add(const void* data, size_t size)
{
    // After a cut nothing more is taken, so the copy stays an unbroken beginning of the output.
    if (!on_ || cut_)
        return;
    // Cannot go below zero, since take never exceeds room. With 1000 bytes left and a block of
    // 4096, 1000 are taken and cut_ is set; a block of exactly 1000 fills the copy without a cut.
    const size_t room = kPictureBytes - bytes_.size();
    const size_t take = std::min(size, room);
    const auto* p = static_cast<const uint8_t*>(data);
    try {
        bytes_.insert(bytes_.end(), p, p + take);
        cut_ = take < size;
    } catch (const std::bad_alloc&) {
        cut_ = true;  // the job goes on without the rest of its copy
    }
}
