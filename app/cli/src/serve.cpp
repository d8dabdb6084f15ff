/*
 * Runs the converter as an HTTP service: POST /convert takes one presentation as
 * multipart/form-data and answers with the document, while GET /health, /ready and /metrics report
 * on the service. TService writes each upload into a temporary folder for that request, checks its
 * fields with the command line's own parser, admits it only while an office or queue place is
 * free, and hands it to TOfficePool. Each worker thread of the pool holds one slide exporter and
 * runs the export step, while the calling thread writes the document. TMetrics and the
 * thread-local request notes feed the /metrics text and one JSON log line per request on stderr.
 * RunService parses --listen, blocks the stop signals before any thread starts, binds, serves, and
 * drains on a signal within the shutdown timeout.
 */
#include "serve.h"

#include "pressmark/app/slide_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <httplib.h>

#include "exit_status.h"
#include "pressmark/app/conversion.h"
#include "pressmark/app/parallel_run.h"
#include "pressmark/base/ascii.h"
#include "pressmark/base/shown_text.h"
#include "pressmark/base/temporary.h"
#include "pressmark/base/unique_fd.h"
#ifdef PRESSMARK_HAVE_SLIDEPORT
#include "pressmark/app/slideport.h"
#endif

namespace pressmark::cli {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Maps a failed job's reason text to an HTTP status by substring, in a fixed order: a time limit
// gives 504, a memory or size limit 422, a known office fault 500, and anything else 422. Because
// the order decides, a reason holding both "longer than its limit" and "crashed" gives 504.
int StatusOfFailedConversion(std::string_view reason) {
    if (reason.find("longer than its limit") != std::string_view::npos) return 504;
    // The deck needs more than an office may have: its own fault.
    if (reason.find("ran out of its memory limit") != std::string_view::npos ||
        reason.find("a presentation may take there") != std::string_view::npos)
        return 422;
    // Any of these words marks a failure of the office rather than of the deck; "the office
    // crashed while exporting" gives 500.
    for (const std::string_view officeFault : {"crashed", "stopped answering", "ended unexpectedly", "had ended",
                                               "could not be started", "cannot start", "no office"})
        if (reason.find(officeFault) != std::string_view::npos) return 500;
    return 422;
}

// Compares the first bytes of the upload with two fixed prefixes, eight bytes and four bytes long;
// the refusal message at the caller calls these a .ppt and a zipped file. A head shorter than
// eight bytes can only match the second prefix.
bool LooksLikePresentation(std::string_view head) {
    return head.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") || head.starts_with("PK\x03\x04");
}

namespace {

std::string JsonText(std::string_view text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Every error answer has the same JSON shape, with the status repeated in the body, for example
// {"status":429,"error":"..."}.
void AnswerError(httplib::Response& res, int status, std::string_view reason) {
    res.status = status;
    res.set_content("{\"status\":" + std::to_string(status) + ",\"error\":" + JsonText(reason) + "}\n",
                    "application/json");
}

// The offices: one worker thread each, with its own slide control made on
// that thread (the control is apartment-threaded). A conversion waits in a
// queue for a free worker; a worker whose office failed gets a fresh one
// for its next deck, as in a batch.
class TOfficePool {
public:
    // Each jthread starts Work at once, so a worker may begin building its exporter before the
    // constructor returns. Ready() reports false until all of them have finished that step.
    TOfficePool(unsigned offices, office::HostOfficeSettings settings, std::stop_token stop)
        : stop_(std::move(stop)), offices_(offices), settings_(std::move(settings)) {
        for (unsigned i = 0; i < offices; ++i) workers_.emplace_back([this] { Work(); });
    }
    // closing_ is set under the mutex, so that no worker checks the wait predicate between the
    // change and the notify. Clearing workers_ joins every jthread inside this body, while mutex_
    // and wake_ still exist. A worker leaves only once the queue is empty, so any tasks still
    // queued are run first.
    ~TOfficePool() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        workers_.clear();
    }
    TOfficePool(const TOfficePool&) = delete;
    TOfficePool& operator=(const TOfficePool&) = delete;

    // Converts `job`: its slides on the next free office, then its document
    // on the calling thread, while that office takes the next request.
    // Blocks until the deck is done.
    void Convert(TJob& job, const TConversionOptions& options) {
        // task captures job, options, quiet and write by reference. This holds up because the
        // caller blocks on exported.get() until the worker has run the task.
        IProgressSink quiet;
        std::function<void()> write;
        std::packaged_task<void()> task([&] {
            ISlideExporter* exporter = current_;
            // A worker whose exporter could not be made still takes tasks. current_ is then null,
            // and each deck it takes fails with the setup error.
            if (exporter == nullptr) {
                std::lock_guard lock(mutex_);
                job.State = TJobState::Failed;
                job.Reason = "no office could be started: " + setupError_;
                return;
            }
            // ExportDeck runs on the worker thread. The function it returns, which writes the
            // document, is kept in write and run on the caller's thread after the worker is free.
            write = ExportDeck(job, options, *exporter, quiet, stop_);
        });
        auto exported = task.get_future();
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
        // If the task threw, get() rethrows that exception here on the request's thread, where the
        // server's exception handler turns it into a 500 answer.
        exported.get();
        if (write) write();
    }

    // busy_ is atomic and read without the mutex, so /metrics may show a value that is a moment
    // old.
    unsigned Busy() const { return busy_; }
    std::size_t Waiting() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    // Whether the offices can be had: every worker made its control.
    bool Ready() {
        std::lock_guard lock(mutex_);
        // The service is only ready once every worker has made its attempt and none failed.
        // setupError_ is never cleared, so a single failed worker keeps /ready at 503.
        return made_ == offices_ && setupError_.empty();
    }

private:
    // Runs on its own thread for the life of the pool. It makes this thread's exporter, counts
    // itself in made_ whether that worked or not, then takes queued tasks one at a time until
    // closing with an empty queue.
    void Work() {
        std::unique_ptr<ISlideExporter> exporter;
        try {
#ifdef PRESSMARK_HAVE_SLIDEPORT
            exporter = CheckingFiles(MakeSlideport(settings_));
#else
            throw std::runtime_error("built without the slide-show control");
#endif
        } catch (const std::exception& e) {
            std::lock_guard lock(mutex_);
            setupError_ = e.what();
        }
        {
            std::lock_guard lock(mutex_);
            ++made_;
        }
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
                // Reached only when closing_ is set. Returning only on an empty queue lets tasks
                // queued before shutdown still run.
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            ++busy_;
            // current_ is thread_local, so setting it here makes this worker's exporter visible
            // only to the task running on this same thread.
            current_ = exporter.get();
            task();
            current_ = nullptr;
            --busy_;
        }
    }

    // One value per thread. Only a worker thread, while it runs a task, sets it to its exporter.
    static thread_local inline ISlideExporter* current_ = nullptr;
    std::stop_token stop_;
    const std::size_t offices_;
    const office::HostOfficeSettings settings_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> tasks_;
    bool closing_ = false;
    std::size_t made_ = 0;
    std::string setupError_;
    std::atomic<unsigned> busy_{0};
    std::vector<std::jthread> workers_;
};

// What /metrics shows, in the Prometheus text format.
class TMetrics {
public:
    // Upper bounds in seconds of the histogram buckets. Conversion() counts a conversion in every
    // bucket whose bound is at least its time, so the counts add up cumulatively, as the format
    // expects.
    static constexpr double Buckets[] = {0.5, 1, 2, 5, 10, 20, 30, 60, 120, 300};

    void Request(const std::string& path, int status) {
        std::lock_guard lock(mutex_);
        ++requests_[{path, status}];
    }
    // A conversion of 3.2 s adds one to the buckets 5, 10, 20, 30, 60, 120 and 300 but not to 0.5,
    // 1 or 2. count_ serves as the +Inf bucket.
    void Conversion(int status, double seconds, std::size_t slides) {
        std::lock_guard lock(mutex_);
        ++conversions_[status];
        slides_ += slides;
        seconds_ += seconds;
        ++count_;
        for (std::size_t i = 0; i < std::size(Buckets); ++i)
            if (seconds <= Buckets[i]) ++buckets_[i];
    }
    // The mean time of a conversion so far, used to estimate Retry-After. Before any conversion it
    // is taken as 10 seconds, so the first refusals still carry an estimate.
    double MeanSeconds() {
        std::lock_guard lock(mutex_);
        return count_ == 0 ? 10.0 : seconds_ / static_cast<double>(count_);
    }
    // Builds the whole exposition under the mutex, so the counters in one scrape agree with each
    // other. The three gauges come from the caller, because the pool keeps them.
    std::string Text(unsigned offices, unsigned busy, std::size_t waiting) {
        std::lock_guard lock(mutex_);
        std::string out;
        out += "# HELP slidepress_requests_total HTTP requests answered, by path and status.\n";
        out += "# TYPE slidepress_requests_total counter\n";
        for (const auto& [key, count] : requests_)
            out += "slidepress_requests_total{path=" + JsonText(key.first) + ",status=\"" + std::to_string(key.second) +
                   "\"} " + std::to_string(count) + "\n";
        out += "# HELP slidepress_conversions_total Presentations converted or refused by the office, by status.\n";
        out += "# TYPE slidepress_conversions_total counter\n";
        for (const auto& [status, count] : conversions_)
            out += "slidepress_conversions_total{status=\"" + std::to_string(status) + "\"} " + std::to_string(count) +
                   "\n";
        out += "# HELP slidepress_conversion_seconds Time a conversion took in its office.\n";
        out += "# TYPE slidepress_conversion_seconds histogram\n";
        for (std::size_t i = 0; i < std::size(Buckets); ++i) {
            char le[32];
            std::snprintf(le, sizeof le, "%g", Buckets[i]);
            out += std::string("slidepress_conversion_seconds_bucket{le=\"") + le + "\"} " +
                   std::to_string(buckets_[i]) + "\n";
        }
        char sum[64];
        std::snprintf(sum, sizeof sum, "%.6f", seconds_);
        out += "slidepress_conversion_seconds_bucket{le=\"+Inf\"} " + std::to_string(count_) + "\n";
        out += std::string("slidepress_conversion_seconds_sum ") + sum + "\n";
        out += "slidepress_conversion_seconds_count " + std::to_string(count_) + "\n";
        out += "# HELP slidepress_slides_total Slides of the presentations converted.\n";
        out += "# TYPE slidepress_slides_total counter\n";
        out += "slidepress_slides_total " + std::to_string(slides_) + "\n";
        out += "# HELP slidepress_offices Offices of the pool.\n# TYPE slidepress_offices gauge\n";
        out += "slidepress_offices " + std::to_string(offices) + "\n";
        out += "# HELP slidepress_offices_busy Offices converting now.\n# TYPE slidepress_offices_busy gauge\n";
        out += "slidepress_offices_busy " + std::to_string(busy) + "\n";
        out += "# HELP slidepress_queue_length Requests waiting for an office.\n";
        out += "# TYPE slidepress_queue_length gauge\n";
        out += "slidepress_queue_length " + std::to_string(waiting) + "\n";
        return out;
    }

private:
    std::mutex mutex_;
    // Keyed by path and status, so each distinct request path gets its own series; "/convert" with
    // 200 and with 422 are two lines.
    std::map<std::pair<std::string, int>, std::uint64_t> requests_;
    std::map<int, std::uint64_t> conversions_;
    std::uint64_t buckets_[std::size(Buckets)] = {};
    std::uint64_t count_ = 0, slides_ = 0;
    double seconds_ = 0;
};

// What one request's log line says beyond the request itself; filled by
// the handler on the thread that then writes the line.
struct TRequestNotes {
    Clock::time_point start;
    std::string deck, reason;
    std::size_t slides = 0;
};
// Each server thread has its own notes. The pre-routing handler resets them at the start of a
// request, and Log clears them after writing the line.
thread_local TRequestNotes notes;

// UTC with whole seconds, for example 2000-01-01T00:00:00Z. gmtime_r is used rather than gmtime
// because many threads log at once.
std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The only form fields a request may carry. Each becomes a command-line option of the same name.
const std::set<std::string>& OptionFields() {
    static const std::set<std::string> fields{"format", "paper",      "compression", "orientation", "position",
                                              "mono",   "resolution", "dpi",         "text"};
    return fields;
}

// The command line's own checks for the request's fields, so that a bad
// field gets the words a bad option gets.
std::variant<TCliRequest, std::string> ParseFields(const std::map<std::string, std::string>& fields,
                                                   const std::string& extension) {
    // The file name "upload" plus the real extension stands in for the input, so the parser sees
    // the same kind of deck. The map is ordered, so the options come out sorted by field name; the
    // field dpi=abc becomes "--dpi=abc".
    std::vector<std::string> arguments{"upload" + extension};
    for (const auto& [name, value] : fields) {
        if (!OptionFields().count(name)) return "unknown field \"" + name + "\"";
        arguments.push_back("--" + name + "=" + value);
    }
    TCliRequest parsed = ParseCommandLine(arguments);
    if (parsed.Mode == TCliMode::Exit) {
        std::string message = parsed.Message;
        // The parser's message starts with the 16-character program prefix and may run over
        // several lines. The client gets only the first line, without the prefix.
        if (message.starts_with("slidepress-cli: ")) message.erase(0, 16);
        if (const auto end = message.find('\n'); end != std::string::npos) message.resize(end);
        return message;
    }
    return parsed;
}

// Every upload comes from a stranger: its links are never followed,
// whatever the command line says.
office::HostOfficeSettings UntrustedOfficeSettings(const TCliRequest& request) {
    // Links of the upload are always set to the None policy here, whatever policy the command line
    // chose.
    office::HostOfficeSettings settings = OfficeSettingsFor(request);
    settings.links = std::string(LinkPolicyNames[static_cast<std::size_t>(TLinkPolicy::None)]);
    return settings;
}

class TService {
public:
    // offices_ is set from settings_, and pool_ from offices_. This only works because the members
    // are declared in that same order. An Offices of 0 means an automatic worker count.
    TService(const TCliRequest& request, std::stop_token stopConversions)
        : settings_(request.Serve),
          offices_(settings_.Offices != 0 ? settings_.Offices : AutomaticWorkerCount()),
          pool_(offices_, UntrustedOfficeSettings(request), stopConversions) {
        if (!settings_.TokenFile.empty()) {
            // Only the first line of the file is the token, with trailing carriage returns and
            // spaces stripped. A file that cannot be opened leaves the token empty and throws the
            // same error, which RunService reports as a usage error.
            std::ifstream in(settings_.TokenFile);
            std::getline(in, token_);
            while (!token_.empty() && (token_.back() == '\r' || token_.back() == ' ')) token_.pop_back();
            if (token_.empty()) throw std::runtime_error("\"" + settings_.TokenFile + "\" holds no token");
        }
        Routes();
    }

    httplib::Server& server() { return server_; }
    void StopAccepting() {
        draining_ = true;
        server_.stop();
    }

private:
    void Routes() {
        // --max-upload is given in MiB, so 50 gives 52428800 bytes. The payload limit adds 64 KiB
        // on top of that.
        const std::size_t maxUpload = settings_.MaxUploadMB << 20;
        // A multipart body is a little larger than the file it carries.
        server_.set_payload_max_length(maxUpload + (64u << 10));
        server_.set_keep_alive_timeout(2);
        server_.set_read_timeout(60);
        // One thread for each place admitted to convert or wait, plus four. With every place
        // taken, four threads are still left for /health, /ready, /metrics and quick refusals.
        const unsigned threads = offices_ + settings_.Queue + 4;
        server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
        server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            // Resets the notes for this request and stamps its start, which Log later uses to
            // measure its time.
            notes = {Clock::now(), {}, {}, 0};
            // With no token configured, nothing is checked. /health and /ready stay open even with
            // a token; /metrics and /convert do not.
            if (token_.empty() || req.path == "/health" || req.path == "/ready")
                return httplib::Server::HandlerResponse::Unhandled;
            const std::string given = req.get_header_value("Authorization");
            const std::string expected = "Bearer " + token_;
            // Compared in full whatever differs, so the time taken says nothing.
            unsigned char differs = given.size() != expected.size();
            for (std::size_t i = 0; i < expected.size(); ++i)
                differs |= static_cast<unsigned char>(i < given.size() ? given[i] ^ expected[i] : 1);
            if (differs == 0) return httplib::Server::HandlerResponse::Unhandled;
            res.set_header("WWW-Authenticate", "Bearer");
            AnswerError(res, 401, "a bearer token is required (Authorization: Bearer TOKEN)");
            return httplib::Server::HandlerResponse::Handled;
        });
        server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            // An answer that already has a body, such as one from AnswerError, is left as it is.
            // Only the server's own bare error statuses get a JSON reason here.
            if (!res.body.empty()) return;
            const char* reason = res.status == 413   ? "the upload is larger than --max-upload allows"
                                 : res.status == 404 ? "no such resource (POST /convert, GET /health, /ready, /metrics)"
                                 : res.status == 405 ? "method not allowed"
                                                     : "bad request";
            AnswerError(res, res.status, reason);
        });
        server_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
            std::string reason = "internal error";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                reason = e.what();
            } catch (...) {
            }
            // The reason also goes into the request's notes, so the log line shows what threw.
            notes.reason = reason;
            AnswerError(res, 500, reason);
        });
        server_.set_logger([this](const httplib::Request& req, const httplib::Response& res) { Log(req, res); });
        server_.Get("/health", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"status\":\"ok\"}\n", "application/json");
        });
        server_.Get("/ready", [this](const httplib::Request&, httplib::Response& res) {
            if (draining_) return AnswerError(res, 503, "the service is stopping");
            if (!pool_.Ready()) return AnswerError(res, 503, "no office can be had yet");
            // The same admission limit that Convert enforces, so a load balancer sees 503 before
            // the next upload would get 429.
            if (admitted_ >= offices_ + settings_.Queue)
                return AnswerError(res, 503, "every office and queue place is taken");
            res.set_content("{\"status\":\"ready\"}\n", "application/json");
        });
        server_.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(metrics_.Text(offices_, pool_.Busy(), pool_.Waiting()), "text/plain; version=0.0.4");
        });
        server_.Post("/convert", [this](const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& reader) { Convert(req, res, reader); });
    }

    void Log(const httplib::Request& req, const httplib::Response& res) {
        // /health and /ready are left out of the request counters, so frequent probes do not swamp
        // them. They are still logged.
        if (req.path != "/health" && req.path != "/ready") metrics_.Request(req.path, res.status);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f",
                      std::chrono::duration<double>(Clock::now() - notes.start).count());
        std::string line = "{\"time\":\"" + UtcNow() + "\",\"remote\":" + JsonText(req.remote_addr) +
                           ",\"method\":" + JsonText(req.method) + ",\"path\":" + JsonText(req.path) +
                           ",\"status\":" + std::to_string(res.status) + ",\"seconds\":" + seconds;
        // deck and slides appear in the line only once a file part has given a name.
        if (!notes.deck.empty())
            line += ",\"deck\":" + JsonText(notes.deck) + ",\"slides\":" + std::to_string(notes.slides);
        if (!notes.reason.empty()) line += ",\"reason\":" + JsonText(notes.reason);
        line += "}\n";
        std::fputs(line.c_str(), stderr);
        notes = {};
    }

    // Holds a place among the requests being converted or waiting.
    class TAdmission {
    public:
        // Counts itself into the admitted places on construction and out again on destruction.
        explicit TAdmission(std::atomic<unsigned>& admitted) : admitted_(admitted) { ++admitted_; }
        ~TAdmission() { --admitted_; }
        TAdmission(const TAdmission&) = delete;
        TAdmission& operator=(const TAdmission&) = delete;

    private:
        std::atomic<unsigned>& admitted_;
    };

    // Reads the multipart body in streaming form: the file part goes straight to disk and the
    // small fields go to memory. Then it checks the file's head and the fields, takes an admission
    // place, converts on the pool, and answers with the whole document. Each refusal goes through
    // Refuse, so the log line carries its reason.
    void Convert(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        if (draining_) return AnswerError(res, 503, "the service is stopping");
        if (!req.is_multipart_form_data())
            return AnswerError(res, 400, "send the presentation as multipart/form-data (a file field)");
        // Everything of this request lives here and goes with it, however
        // the request ends (the client gone, a failure, an answer).
        TemporaryFolder folder((temporaryBase() / "slidepress-serve-").string(), "a folder for one request");
        // The same limit as in Routes. The file part may use all of it, and the whole body may be
        // 64 KiB more.
        const std::size_t maxUpload = settings_.MaxUploadMB << 20;
        std::map<std::string, std::string> fields;
        std::string fileName, extension, head, problem;
        int problemStatus = 0;
        UniqueFd upload;
        std::size_t uploaded = 0, received = 0, files = 0;
        bool inFile = false;
        // Points at the entry of the form field whose data is arriving; null while the data is
        // ignored.
        std::string* field = nullptr;
        // A request refused on its way in is still read to its end (within
        // the upload limit), so that the rest of its body is not taken for
        // the next request on the connection.
        const auto refuse = [&](int status, std::string reason) {
            // Only the first problem is kept. Clearing inFile and field makes the rest of the body
            // be read but thrown away.
            if (problemStatus == 0) problemStatus = status, problem = std::move(reason);
            inFile = false;
            field = nullptr;
            return true;
        };
        const bool read = reader(
            [&](const httplib::MultipartFormData& part) {
                // A new part starts. Data goes to the file only when this part carries a file name
                // and nothing has been refused yet.
                inFile = !part.filename.empty() && problemStatus == 0;
                field = nullptr;
                if (part.filename.empty()) {
                    // A field name that is sent twice shares one entry, and the data of both parts
                    // is appended to it.
                    field = &fields[part.name];
                    return true;
                }
                // files counts file parts even after a refusal, so a second file part always gets
                // 400 unless a problem was already recorded.
                if (++files > 1) return refuse(400, "send one presentation per request");
                if (problemStatus != 0) return true;
                // Only the last path component of the client's file name is kept. The saved file
                // is always named "deck" plus the lowered extension, so a name such as "../x.PPTX"
                // ends up as deck.pptx in the folder.
                fileName = fs::path(part.filename).filename().string();
                extension = ascii::lowered(fs::path(fileName).extension().string());
                if (!IsPresentationFile("deck" + extension))
                    return refuse(415, "\"" + fileName + "\" is not a presentation (" + DeckKindsText() + ")");
                // O_EXCL makes the open fail if that file already exists in the request's folder,
                // and 0600 lets only this user read it.
                upload = UniqueFd(::open((fs::path(folder.path()) / ("deck" + extension)).c_str(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
                if (!upload) return refuse(500, "cannot keep the upload");
                return true;
            },
            [&](const char* data, std::size_t length) {
                received += length;
                // received counts the bytes of every part. Returning false stops the reader, and
                // the connection is then closed.
                if (received > maxUpload + (64u << 10)) {
                    // Past the limit nothing more is read: the connection goes.
                    problemStatus = 413, problem = "the upload is larger than --max-upload allows";
                    return false;
                }
                if (!inFile) {
                    // Field values are capped at 4096 bytes. A chunk that would pass the cap is
                    // dropped whole.
                    if (field != nullptr && field->size() + length <= 4096) field->append(data, length);
                    return true;
                }
                uploaded += length;
                if (uploaded > maxUpload) return refuse(413, "the upload is larger than --max-upload allows");
                // Keeps the first eight bytes of the file, which may arrive over several chunks,
                // for the LooksLikePresentation check.
                if (head.size() < 8) head.append(data, std::min<std::size_t>(length, 8 - head.size()));
                // write may take fewer bytes than offered, so the loop goes on until the chunk is
                // done. An error or a zero-byte write refuses with 500.
                for (std::size_t done = 0; done < length;) {
                    const auto n = ::write(upload.get(), data + done, length - done);
                    if (n <= 0) return refuse(500, "cannot keep the upload");
                    done += static_cast<std::size_t>(n);
                }
                return true;
            });
        // A body that was not read to its end leaves the connection in an unknown state, so it is
        // not kept alive.
        if (!read) res.set_header("Connection", "close");
        notes.deck = fileName;
        if (problemStatus != 0) return Refuse(res, problemStatus, problem);
        if (!read) {
            // The server reads nothing of a body that says it is over the
            // limit: that is the reason the reading failed, not the client.
            const std::string declared = req.get_header_value("Content-Length");
            if (!declared.empty() && std::strtoull(declared.c_str(), nullptr, 10) > maxUpload + (64u << 10))
                return Refuse(res, 413, "the upload is larger than --max-upload allows");
            return Refuse(res, 400, "the upload was cut short");
        }
        if (files == 0) return Refuse(res, 400, "no presentation in the request (a file field)");
        // Closes the upload before the office opens the file, so every byte written is in it.
        upload.reset();
        if (!LooksLikePresentation(head))
            return Refuse(res, 415, "\"" + fileName + "\" is not a presentation (neither a .ppt nor a zipped file)");
        const auto parsed = ParseFields(fields, extension);
        if (const auto* refused = std::get_if<std::string>(&parsed)) return Refuse(res, 400, *refused);
        const TCliRequest& options = std::get<TCliRequest>(parsed);

        // Incrementing first and checking after makes the test and the claim one atomic step. With
        // 2 offices and a queue of 4, the sixth request is admitted (6 > 6 is false) and the
        // seventh is refused and takes its increment back.
        if (++admitted_ > offices_ + settings_.Queue) {
            --admitted_;
            // Estimates the wait as the mean conversion time times the queue places plus one,
            // spread over the offices. With a mean of 10 s, a queue of 4 and 2 offices, that is 10
            // * 5 / 2 = 25, so Retry-After is 25; a mean of 0.1 s gives 1, the least value sent.
            const double wait = metrics_.MeanSeconds() * (1.0 + settings_.Queue) / offices_;
            res.set_header("Retry-After", std::to_string(std::max(1L, std::lround(std::ceil(wait)))));
            return Refuse(res, 429, "every office is busy and the queue is full");
        }
        TJob job;
        {
            const struct TRelease {
                std::atomic<unsigned>& admitted;
                // Gives back the admission place when the block ends, even if pool_.Convert
                // throws.
                ~TRelease() { --admitted; }
            } release{admitted_};
            job.Name = "deck";
            job.Path = (fs::path(folder.path()) / ("deck" + extension)).string();
            TCliRequest destination = options;
            // The document is written into the request's folder, so it goes when the folder does.
            destination.Output = (fs::path(folder.path()) / "out").string();
            const auto start = Clock::now();
            const TConversionOptions conversion = ConversionOptionsFor(destination);
            pool_.Convert(job, conversion);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            notes.slides = job.SlideCount;
            // The status counted in the metrics, worked out as the answer below works it out: 200,
            // 503 when a stop aborted the deck, or the status mapped from the reason.
            const int status = job.State == TJobState::Completed ? 200
                               : job.State == TJobState::Aborted ? 503
                                                                 : StatusOfFailedConversion(job.Reason);
            metrics_.Conversion(status, seconds, job.SlideCount);
        }
        if (job.State == TJobState::Aborted) return Refuse(res, 503, "the service is stopping");
        if (job.State != TJobState::Completed) return Refuse(res, StatusOfFailedConversion(job.Reason), job.Reason);

        // The answer is made whole before the request's folder goes. (Not
        // streamed from the file: the server ends streamed answers that are
        // still being sent when it stops, and a stop must finish them.)
        std::ifstream in(job.Document, std::ios::binary);
        std::string document{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Reaching end of file sets both eof and fail. Only a failure that is not the end of the
        // file counts as a read error.
        if (!in.good() && !in.eof()) return Refuse(res, 500, "cannot read the document written");
        // The download name is the client's file name turned into a job name, followed by the
        // extension of the chosen format. JsonText quotes it for the header.
        const std::string name = JobNameFromPath(fileName) + std::string(DocumentExtension(options.Format));
        res.set_header("Content-Disposition", "attachment; filename=" + JsonText(name));
        res.set_content(document, options.Format == TOutputFormat::PDF ? "application/pdf" : "application/postscript");
    }

    void Refuse(httplib::Response& res, int status, const std::string& reason) {
        // Keeps the reason for the log line and answers with the JSON error body.
        notes.reason = reason;
        AnswerError(res, status, reason);
    }

    TServeSettings settings_;
    unsigned offices_;
    TOfficePool pool_;
    TMetrics metrics_;
    std::string token_;
    // The requests currently converting or waiting for an office. Convert raises it, /ready reads
    // it.
    std::atomic<unsigned> admitted_{0};
    std::atomic<bool> draining_{false};
    httplib::Server server_;
};

// Splits at the last colon, so "[::1]:8080" gives the host "::1" once the brackets are stripped,
// and port 8080. Trailing characters such as "80x" fail, because stoi then does not use the whole
// rest. An empty host, as in ":8080", or a port outside 0 to 65535 is rejected. Port 0 is allowed
// and means any free port.
std::optional<std::pair<std::string, int>> ParseListen(const std::string& listen) {
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string host = listen.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    int port = 0;
    try {
        std::size_t used = 0;
        port = std::stoi(listen.substr(colon + 1), &used);
        if (used != listen.size() - colon - 1) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (port < 0 || port > 65535 || host.empty()) return std::nullopt;
    return std::make_pair(host, port);
}

}  // namespace

// The order matters. The stop signals are blocked before TService starts its worker and server
// threads, so that only the sigwait thread receives them. The stop source is handed to the pool,
// so that a drain which runs past the shutdown timeout can stop the conversions still running.
int RunService(const TCliRequest& request) {
    const auto address = ParseListen(request.Serve.Listen);
    if (!address) {
        std::fprintf(stderr, "slidepress-cli: --listen \"%s\" is not HOST:PORT\n", request.Serve.Listen.c_str());
        return kExitUsage;
    }
#ifdef PRESSMARK_HAVE_SLIDEPORT
    try {
        // Checked before any thread starts. Failing here exits with try-again rather than starting
        // a service that /ready would never report as ready.
        RequireRegisteredModules();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "slidepress-cli: no office can be started: %s\n", ShownText(e.what()).c_str());
        return kExitTryAgain;
    }
#endif
    // The stop signals are taken by one thread (sigwait) rather than a
    // handler: every thread started from here on inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopSignals, signal);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that leaves while its document is sent must not end us.
    ::signal(SIGPIPE, SIG_IGN);

    std::stop_source stopConversions;
    std::optional<TService> service;
    try {
        service.emplace(request, stopConversions.get_token());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "slidepress-cli: %s\n", e.what());
        return kExitUsage;
    }
    int port = address->second;
    // bind_to_any_port returns the port it chose, so the log line below shows the real port when
    // --listen asked for 0.
    if (port == 0)
        port = service->server().bind_to_any_port(address->first);
    else if (!service->server().bind_to_port(address->first, port))
        port = -1;
    if (port < 0) {
        std::fprintf(stderr, "slidepress-cli: cannot listen on %s\n", request.Serve.Listen.c_str());
        return kExitTryAgain;
    }
    std::fprintf(stderr, "{\"time\":\"%s\",\"listening\":\"%s:%d\"}\n", UtcNow().c_str(), address->first.c_str(), port);

    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    std::jthread signals([&](std::stop_token) {
        int signal = 0;
        // Retries until sigwait succeeds. A signal of 0 afterwards means no stop signal was taken.
        while (::sigwait(&stopSignals, &signal) != 0) {
        }
        if (signal == 0) return;
        std::fprintf(stderr, "{\"time\":\"%s\",\"stopping\":\"%s\"}\n", UtcNow().c_str(), strsignal(signal));
        // New requests are refused from now on, and the server stops accepting connections.
        // listen_after_bind returns once the requests in flight are answered.
        service->StopAccepting();
        // The requests in flight get their time; past it their conversions
        // are stopped and they are answered 503.
        std::unique_lock lock(doneMutex);
        const auto limit = std::chrono::duration<double>(request.Serve.ShutdownTimeout);
        // If the drain does not finish within ShutdownTimeout seconds, the stop source is
        // triggered, so the conversions still running end as aborted and get 503.
        if (!doneChanged.wait_for(lock, limit, [&] { return done; })) stopConversions.request_stop();
    });
    service->server().listen_after_bind();  // returns once stopped and the requests in flight are answered
    {
        std::lock_guard lock(doneMutex);
        // done is set under doneMutex, so that the signal thread's wait sees it or is woken by the
        // notify that follows.
        done = true;
    }
    doneChanged.notify_all();
    if (signals.joinable()) {
        // A stop that did not come from a signal (listening failed): wake the
        // signal thread with one of its own signals.
        if (!service->server().is_running()) ::pthread_kill(signals.native_handle(), SIGHUP);
        signals.join();
    }
    // Destroys the server and then the pool, whose destructor joins every worker, before the exit
    // status is returned.
    service.reset();
    return kExitConverted;
}

}  // namespace pressmark::cli
