// The conversion service through a real HTTP client (curl): every status
// from a crafted request, a client that leaves mid-upload, the metrics, and
// a stop by SIGTERM with requests in flight. Needs the build's modules (a
// real office converts); skipped with a note otherwise.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "exit_status.h"
#include "serve.h"
#include "pressmark/testsupport/decks.h"
#include "pressmark/testsupport/eventually.h"
#include "pressmark/testsupport/modules.h"
#include "pressmark/testsupport/test_files.h"

namespace pressmark::cli {
namespace {

namespace fs = std::filesystem;
using pressmark::testing::ChildProgram;
using pressmark::testing::Eventually;
using pressmark::testing::RunProgram;
using pressmark::testing::Stderr;
using pressmark::testing::TempFolder;

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The live offices (soffice.bin) whose parent is `parent`.
std::vector<pid_t> OfficesOf(pid_t parent) {
    std::vector<pid_t> offices;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string text;
        std::getline(in, text);
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
        if (text.substr(open + 1, close - open - 1) == "soffice.bin" && ppid == parent && state != 'Z')
            offices.push_back(std::stoi(name));
    }
    return offices;
}

// A curl answer: status, headers and body.
struct Answer {
    int status = 0;
    std::string headers, body;
};

// The service started on a free port of the loopback, its log in a file,
// its temporary files (and its offices' profiles) in a folder of its own.
class Service {
public:
    Service(const fs::path& dir, const std::vector<std::string>& options) : dir_(dir) {
        fs::create_directories(dir_ / "tmp");
        std::vector<std::string> argv{SLIDEPRESS_CLI, "serve", "--listen", "127.0.0.1:0"};
        argv.insert(argv.end(), options.begin(), options.end());
        program_ = std::make_unique<ChildProgram>(
            argv, dir_ / "service.log",
            pressmark::testing::EnvChanges{{"PRESSMARK_CLASSES_REG", pressmark::testing::buildRegistry().string()},
                                           {"TMPDIR", (dir_ / "tmp").string()}});
        static const std::regex listening(R"re("listening":"127\.0\.0\.1:(\d+)")re");
        Eventually(
            [&] {
                std::smatch match;
                const std::string log = Log();
                if (!std::regex_search(log, match, listening)) return false;
                port_ = std::stoi(match[1]);
                return true;
            },
            60);
    }
    ~Service() {
        if (program_->pid() > 0) ::kill(program_->pid(), SIGTERM);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }
    pid_t pid() const { return program_->pid(); }
    int Stop(int signal = SIGTERM) {
        ::kill(program_->pid(), signal);
        return program_->Wait();
    }
    std::string Log() const { return ReadAll(dir_ / "service.log"); }
    // The temporary folder's entries: the requests' folders and the offices' profiles.
    std::set<std::string> Temporary() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_ / "tmp")) names.insert(entry.path().filename().string());
        return names;
    }
    bool RequestFoldersGone() const {
        for (const auto& name : Temporary())
            if (name.starts_with("slidepress-serve-")) return false;
        return true;
    }
    // A gauge of /metrics.
    long Gauge(const std::string& name) const {
        const auto answer = Get("/metrics");
        std::istringstream lines(answer.body);
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with(name + " ")) return std::stol(line.substr(name.size() + 1));
        return -1;
    }
    Answer Get(const std::string& path, const std::vector<std::string>& extra = {}) const {
        return Curl(extra, Url(path));
    }
    // POST /convert with curl's -F arguments ("deck=@file", "paper=A4", ...).
    Answer Convert(const std::vector<std::string>& fields, const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> arguments = extra;
        for (const auto& field : fields) arguments.insert(arguments.end(), {"-F", field});
        return Curl(arguments, Url("/convert"));
    }

private:
    Answer Curl(const std::vector<std::string>& arguments, const std::string& url) const {
        static int n = 0;
        const fs::path body = dir_ / ("body" + std::to_string(++n)), headers = dir_ / ("headers" + std::to_string(n));
        std::vector<std::string> argv{"curl", "-sS", "-o", body, "-D", headers, "-w", "%{http_code}"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        argv.push_back(url);
        const auto run = RunProgram(argv, Stderr::Discard);
        Answer answer;
        answer.status = std::atoi(run.output.c_str());
        answer.headers = ReadAll(headers);
        answer.body = ReadAll(body);
        fs::remove(body);
        fs::remove(headers);
        return answer;
    }

    fs::path dir_;
    std::unique_ptr<ChildProgram> program_;
    int port_ = 0;
};

// A curl request running beside the test; its status code in a file.
class Client {
public:
    Client(const Service& service, const fs::path& dir, const std::string& name, const std::vector<std::string>& fields,
           const std::vector<std::string>& extra = {})
        : out_(dir / (name + ".out")) {
        std::vector<std::string> argv{"curl", "-sS", "-o", (dir / (name + ".body")).string(), "-w", "%{http_code}"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        for (const auto& field : fields) argv.insert(argv.end(), {"-F", field});
        argv.push_back(service.Url("/convert"));
        program_ = std::make_unique<ChildProgram>(argv, out_);
    }
    int Status() {
        program_->Wait();
        return std::atoi(ReadAll(out_).c_str());
    }
    pid_t pid() const { return program_->pid(); }

private:
    fs::path out_;
    std::unique_ptr<ChildProgram> program_;
};

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = pressmark::testing::modulesMissing()) GTEST_SKIP() << *missing;
        if (RunProgram({"curl", "--version"}, Stderr::Discard).status != 0) GTEST_SKIP() << "curl is not installed";
    }
    static std::string deck(const std::string& name) { return pressmark::testing::testDeck(name); }
    TempFolder dir;
};

// Each status from the request that should cause it, on one service with one
// office and no queue, uploads up to 1 MB.
TEST_F(ServiceTest, EveryStatusFromACraftedRequest) {
    Service service(dir / "service", {"--jobs", "1", "--queue", "0", "--max-upload", "1"});
    ASSERT_NE(service.port(), 0) << service.Log();
    EXPECT_EQ(service.Get("/health").status, 200);
    ASSERT_TRUE(Eventually([&] { return service.Get("/ready").status == 200; }, 60)) << service.Log();

    pressmark::testing::WriteText(dir / "notes.txt", "minutes of the meeting");
    pressmark::testing::WriteText(dir / "notes.pptx", "minutes of the meeting");
    pressmark::testing::WriteText(dir / "big.pptx", "PK\x03\x04" + std::string(2 << 20, 'x'));
    struct Case {
        const char* what;
        std::vector<std::string> fields;
        int status;
        std::string says;  // in the JSON error, or the Content-Disposition of a document
    };
    const Case cases[] = {
        {"a deck", {"deck=@" + deck("text.ppt"), "paper=letter"}, 200, "filename=\"text.pdf\""},
        {"PostScript", {"deck=@" + deck("a4.odp"), "format=ps", "compression=rle"}, 200, "filename=\"a4.ps\""},
        {"a bad paper", {"deck=@" + deck("text.ppt"), "paper=A9"}, 400, "A9"},
        {"a field that is no option", {"deck=@" + deck("text.ppt"), "output=/etc"}, 400, "output"},
        {"no presentation", {"paper=A4"}, 400, "no presentation"},
        {"over --max-upload", {"deck=@" + (dir / "big.pptx").string()}, 413, "max-upload"},
        {"a text file", {"deck=@" + (dir / "notes.txt").string()}, 415, "not a presentation"},
        {"a text file named .pptx", {"deck=@" + (dir / "notes.pptx").string()}, 415, "not a presentation"},
        {"a password deck", {"deck=@" + deck("protected.odp")}, 422, "password"},
        {"a damaged deck", {"deck=@" + deck("corrupted.ppt")}, 422, "cannot open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer answer = service.Convert(c.fields);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (c.status == 200) {
            EXPECT_NE(answer.headers.find(c.says), std::string::npos) << answer.headers;
            EXPECT_TRUE(answer.body.starts_with("%PDF-") || answer.body.starts_with("%!PS")) << answer.headers;
        } else {
            EXPECT_NE(answer.headers.find("application/json"), std::string::npos) << answer.headers;
            EXPECT_NE(answer.body.find("\"status\":" + std::to_string(c.status)), std::string::npos) << answer.body;
            EXPECT_NE(answer.body.find(c.says), std::string::npos) << answer.body;
        }
        EXPECT_TRUE(service.RequestFoldersGone());
    }

    // The office busy with a long deck and no queue: the next request is
    // answered 429 with a Retry-After. Then the office is killed under the
    // long deck: 500, and the next request gets a fresh office.
    Client busy(service, dir.path(), "long", {"deck=@" + deck("long.ppt")});
    ASSERT_TRUE(Eventually([&] { return service.Gauge("slidepress_offices_busy") == 1; }, 60)) << service.Log();
    const Answer full = service.Convert({"deck=@" + deck("text.ppt")});
    EXPECT_EQ(full.status, 429) << full.body;
    EXPECT_NE(full.headers.find("Retry-After: "), std::string::npos) << full.headers;
    ASSERT_TRUE(Eventually([&] { return !OfficesOf(service.pid()).empty(); }, 60));
    for (const pid_t office : OfficesOf(service.pid())) ::kill(office, SIGKILL);
    EXPECT_EQ(busy.Status(), 500) << ReadAll(dir / "long.body");
    EXPECT_NE(ReadAll(dir / "long.body").find("office"), std::string::npos) << ReadAll(dir / "long.body");
    EXPECT_EQ(service.Convert({"deck=@" + deck("text.ppt")}).status, 200) << service.Log();

    // A client that goes away in the middle of its upload leaves nothing.
    pressmark::testing::WriteText(dir / "slow.pptx", "PK\x03\x04" + std::string(900 << 10, 'x'));
    {
        Client leaving(service, dir.path(), "leaving", {"deck=@" + (dir / "slow.pptx").string()},
                       {"--limit-rate", "100K"});
        ASSERT_TRUE(Eventually([&] { return !service.RequestFoldersGone(); }, 30));
        ::kill(leaving.pid(), SIGKILL);
        leaving.Status();
    }
    EXPECT_TRUE(Eventually([&] { return service.RequestFoldersGone(); }, 60)) << service.Temporary().size();

    // /metrics is Prometheus text: comments, then "name{labels} value" lines.
    const Answer metrics = service.Get("/metrics");
    EXPECT_EQ(metrics.status, 200);
    EXPECT_NE(metrics.headers.find("text/plain; version=0.0.4"), std::string::npos) << metrics.headers;
    static const std::regex sample(
        R"(^[a-zA-Z_:][a-zA-Z0-9_:]*(\{([a-zA-Z_][a-zA-Z0-9_]*="([^"\\]|\\.)*",?)*\})? -?[0-9.eE+-]+$)");
    static const std::regex comment(R"(^# (HELP|TYPE) [a-zA-Z_:][a-zA-Z0-9_:]* .+$)");
    std::istringstream lines(metrics.body);
    std::set<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_match(line, sample) || std::regex_match(line, comment)) << line;
        if (!line.starts_with("#")) names.insert(line.substr(0, line.find_first_of("{ ")));
    }
    for (const char* name : {"slidepress_requests_total", "slidepress_conversions_total",
                             "slidepress_conversion_seconds_bucket", "slidepress_conversion_seconds_count",
                             "slidepress_slides_total", "slidepress_offices_busy", "slidepress_queue_length"})
        EXPECT_TRUE(names.count(name)) << name << " in\n" << metrics.body;
    EXPECT_NE(metrics.body.find("slidepress_requests_total{path=\"/convert\",status=\"429\"} 1"), std::string::npos)
        << metrics.body;

    EXPECT_EQ(service.Stop(), 0) << service.Log();
    // One JSON log line per request.
    std::istringstream log(service.Log());
    int converts = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find("\"path\":\"/convert\"") != std::string::npos) {
            ++converts;
            EXPECT_TRUE(line.starts_with("{\"time\":") && line.ends_with("}")) << line;
        }
    // The cases, the long deck, the one refused 429 and the one after the
    // office was killed (the client that left may have no line: nothing was
    // answered to it).
    EXPECT_GE(converts, static_cast<int>(std::size(cases)) + 3);
    EXPECT_EQ(service.Temporary(), std::set<std::string>{});
}

// A deck over --deck-timeout is answered 504; a token file makes the
// service ask for a bearer token (but not its probes).
TEST_F(ServiceTest, TimeLimitAndToken) {
    pressmark::testing::WriteText(dir / "token", "s3cret\n");
    Service service(dir / "service", {"--jobs", "1", "--deck-timeout", "3", "--token-file", (dir / "token").string()});
    ASSERT_NE(service.port(), 0) << service.Log();
    ASSERT_TRUE(Eventually([&] { return service.Get("/ready").status == 200; }, 60)) << service.Log();
    const std::vector<std::string> bearer{"-H", "Authorization: Bearer s3cret"};
    EXPECT_EQ(service.Convert({"deck=@" + deck("text.ppt")}).status, 401);
    EXPECT_EQ(service.Convert({"deck=@" + deck("text.ppt")}, {"-H", "Authorization: Bearer wrong!"}).status, 401);
    EXPECT_EQ(service.Get("/metrics").status, 401);
    EXPECT_EQ(service.Get("/metrics", bearer).status, 200);
    // 150 slides at 3200 x 2400 take the office far longer than the limit
    // on any machine (at 800 x 600 a warm office may finish within it).
    const Answer slow = service.Convert({"deck=@" + deck("long.ppt"), "resolution=3200x2400"}, bearer);
    EXPECT_EQ(slow.status, 504) << slow.body;
    EXPECT_NE(slow.body.find("limit"), std::string::npos) << slow.body;
    EXPECT_EQ(service.Stop(), 0) << service.Log();
    EXPECT_EQ(service.Temporary(), std::set<std::string>{});
}

// SIGTERM with four requests in flight (two converting, two waiting): all
// four are answered with their documents, the service exits 0 and leaves
// nothing; a request after the signal finds no listener.
TEST_F(ServiceTest, SigtermAnswersTheRequestsInFlight) {
    Service service(dir / "service", {"--jobs", "2", "--queue", "4"});
    ASSERT_NE(service.port(), 0) << service.Log();
    ASSERT_TRUE(Eventually([&] { return service.Get("/ready").status == 200; }, 60)) << service.Log();
    const char* decks[] = {"text.ppt", "a4.odp", "wide.ppsx", "portrait.ppt"};
    std::vector<std::unique_ptr<Client>> clients;
    for (const char* name : decks)
        clients.push_back(
            std::make_unique<Client>(service, dir.path(), name, std::vector<std::string>{"deck=@" + deck(name)}));
    ASSERT_TRUE(Eventually(
        [&] { return service.Gauge("slidepress_offices_busy") + service.Gauge("slidepress_queue_length") == 4; }, 60))
        << service.Log();
    ::kill(service.pid(), SIGTERM);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        EXPECT_EQ(clients[i]->Status(), 200) << decks[i];
        EXPECT_TRUE(ReadAll(dir / (std::string(decks[i]) + ".body")).starts_with("%PDF-")) << decks[i];
    }
    EXPECT_EQ(service.Stop(), 0) << service.Log();
    EXPECT_EQ(service.Temporary(), std::set<std::string>{});
    EXPECT_TRUE(OfficesOf(service.pid()).empty());
}

TEST(ServiceRules, FailuresMapToStatuses) {
    struct Case {
        const char* reason;
        int status;
    };
    const Case cases[] = {
        {"the office was ended while rendering slide 3 because the presentation took longer than its limit of 3 s",
         504},
        {"the office crashed while rendering slide 14 (signal 9)", 500},
        {"the office stopped answering while rendering slide 14; it was ended after 30 s", 500},
        {"the presentation application could not be started", 500},
        {"the presentation is protected by a password", 422},
        {"the presentation application cannot open this file: it is damaged, protected by a password, or not in a "
         "format it reads",
         422},
        {"the office ran out of its memory limit (512 MB) while rendering slide 2", 422},
        {"the office had ended and cannot continue exporting: it ran out of its memory limit (512 MB) while working",
         422},
        {"the office had ended and cannot continue rendering slide 1: it was ended while opening the presentation "
         "because it had written 400 MB into its own folder, more than the 356 MB a presentation may take there",
         422},
        {"slide 4 cannot be shown whole: the presentation application ran out of memory for a picture of 16000 x "
         "16000 pixels on it",
         422},
    };
    for (const auto& c : cases) EXPECT_EQ(StatusOfFailedConversion(c.reason), c.status) << c.reason;
    EXPECT_TRUE(LooksLikePresentation("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest"));
    EXPECT_TRUE(LooksLikePresentation(std::string("PK\x03\x04\x14\x00", 6)));
    EXPECT_FALSE(LooksLikePresentation("minutes of the meeting"));
    EXPECT_FALSE(LooksLikePresentation(""));
}

}  // namespace
}  // namespace pressmark::cli
