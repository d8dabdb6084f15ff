// Decks from strangers: what a deck links to (a picture outside its folder,
// one beside it, one on a web server on this machine, an external picture
// of a .pptx) and a Basic macro on its load event, under each link policy;
// and the sandbox seen from inside the office, which must be refused a file
// outside its allowance and a network connection.
#include "office_process.h"
#include "office_sandbox.h"
#include "slide_deck.h"

#include "support/office_test_support.h"

#include <com/sun/star/io/XInputStream.hpp>
#include <com/sun/star/ucb/SimpleFileAccess.hpp>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace pressmark::office;
using namespace office_test;
namespace fs = std::filesystem;

namespace {

// A web server on 127.0.0.1 that answers every request with a picture and
// counts the connections made to it.
class Listener {
public:
    explicit Listener(std::string body) : body_(std::move(body)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(fd_, 16);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
    }
    ~Listener() {
        thread_.request_stop();
        thread_.join();
        ::close(fd_);
    }
    int connections() const { return connections_; }
    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }

private:
    void serve(std::stop_token stop) {
        while (!stop.stop_requested()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++connections_;
            char request[4096];
            pollfd c{client, POLLIN, 0};
            if (::poll(&c, 1, 1000) > 0) (void)::read(client, request, sizeof request);
            const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                       std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
            (void)::write(client, answer.data(), answer.size());
            ::close(client);
        }
    }

    std::string body_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::jthread thread_;
};

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeWhole(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void writeSolidPng(const std::string& path, const char* colour) {
    fs::create_directories(fs::path(path).parent_path());
    run({"convert", "-size", "64x48", "xc:" + std::string(colour), path}, pressmark::testing::Stderr::Merge);
    ASSERT_TRUE(fs::exists(path)) << path;
}

std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '&' ? std::string("&amp;") : c == '"' ? std::string("&quot;") : std::string(1, c);
    return out;
}

// A flat ODF presentation with one full-slide linked picture per slide and
// a Basic macro on its load event that writes `marker`.
std::string flatDeck(const std::vector<std::string>& links, const std::string& marker) {
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 xmlns:script="urn:oasis:names:tc:opendocument:xmlns:script:1.0"
 xmlns:ooo="http://openoffice.org/2004/office"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:scripts>
  <office:script script:language="ooo:Basic">
   <ooo:libraries>
    <ooo:library-embedded ooo:name="Standard">
     <ooo:module ooo:name="Probe">
      <ooo:source-code>Sub Main
  Dim n As Integer
  n = FreeFile
  Open ")" + xmlEscaped(marker) +
                       R"(" For Output As #n
  Print #n, "the macro ran"
  Close #n
End Sub
</ooo:source-code>
     </ooo:module>
    </ooo:library-embedded>
   </ooo:libraries>
  </office:script>
  <office:event-listeners>
   <script:event-listener script:language="ooo:script" script:event-name="dom:load"
    xlink:href="vnd.sun.star.script:Standard.Probe.Main?language=Basic&amp;location=document" xlink:type="simple"/>
  </office:event-listeners>
 </office:scripts>
 <office:automatic-styles>
  <style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="28cm" fo:page-height="21cm"/></style:page-layout>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
 <office:body><office:presentation>
)";
    for (std::size_t i = 0; i < links.size(); ++i)
        text += "  <draw:page draw:name=\"s" + std::to_string(i + 1) +
                "\" draw:master-page-name=\"Default\"><draw:frame svg:x=\"0cm\" svg:y=\"0cm\" svg:width=\"28cm\" "
                "svg:height=\"21cm\"><draw:image xlink:href=\"" +
                xmlEscaped(links[i]) +
                "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame></draw:page>\n";
    text += " </office:presentation></office:body>\n</office:document>\n";
    return text;
}

// A .pptx of one slide whose full-slide picture is an external relationship.
void writeLinkingPptx(const std::string& path, const std::string& target) {
    const std::string ns =
        R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
    const std::string rels =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const std::string tree =
        R"(<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>)";
    const std::string folder = path + ".parts";
    writeWhole(
        folder + "/[Content_Types].xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/><Override PartName="/ppt/slides/slide1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/><Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"/><Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"/></Types>)");
    writeWhole(folder + "/_rels/.rels", rels + R"(<Relationship Id="rId1" Type=")" + type +
                                            R"(officeDocument" Target="ppt/presentation.xml"/></Relationships>)");
    writeWhole(
        folder + "/ppt/presentation.xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><p:presentation)" + ns +
            R"(><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst><p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst><p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>)");
    writeWhole(folder + "/ppt/_rels/presentation.xml.rels",
               rels + R"(<Relationship Id="rId1" Type=")" + type +
                   R"(slideMaster" Target="slideMasters/slideMaster1.xml"/><Relationship Id="rId2" Type=")" + type +
                   R"(slide" Target="slides/slide1.xml"/></Relationships>)");
    writeWhole(
        folder + "/ppt/slideMasters/slideMaster1.xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><p:sldMaster)" + ns + "><p:cSld><p:spTree>" + tree +
            R"(</p:spTree></p:cSld><p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/><p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst></p:sldMaster>)");
    writeWhole(folder + "/ppt/slideMasters/_rels/slideMaster1.xml.rels",
               rels + R"(<Relationship Id="rId1" Type=")" + type +
                   R"(slideLayout" Target="../slideLayouts/slideLayout1.xml"/></Relationships>)");
    writeWhole(folder + "/ppt/slideLayouts/slideLayout1.xml", R"(<?xml version="1.0" encoding="UTF-8"?><p:sldLayout)" +
                                                                  ns + "><p:cSld><p:spTree>" + tree +
                                                                  "</p:spTree></p:cSld></p:sldLayout>");
    writeWhole(folder + "/ppt/slideLayouts/_rels/slideLayout1.xml.rels",
               rels + R"(<Relationship Id="rId1" Type=")" + type +
                   R"(slideMaster" Target="../slideMasters/slideMaster1.xml"/></Relationships>)");
    writeWhole(
        folder + "/ppt/slides/slide1.xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><p:sld)" + ns + "><p:cSld><p:spTree>" + tree +
            R"(<p:pic><p:nvPicPr><p:cNvPr id="2" name="Linked"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:link="rId2"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="9144000" cy="6858000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic></p:spTree></p:cSld></p:sld>)");
    writeWhole(folder + "/ppt/slides/_rels/slide1.xml.rels",
               rels + R"(<Relationship Id="rId1" Type=")" + type +
                   R"(slideLayout" Target="../slideLayouts/slideLayout1.xml"/><Relationship Id="rId2" Type=")" + type +
                   R"(image" Target=")" + xmlEscaped(target) + R"(" TargetMode="External"/></Relationships>)");
    run({"zip", "-q", "-X", "-r", fs::absolute(path).string(), "[Content_Types].xml", "_rels", "ppt"},
        pressmark::testing::Stderr::Merge, folder);
    fs::remove_all(folder);
}

// Share of the image's pixels within a small distance of an RGB colour.
double shareOf(const BgrImage& image, int r, int g, int b) {
    std::size_t near = 0;
    for (std::size_t i = 0; i + 2 < image.pixels.size(); i += 3)
        if (std::abs(image.pixels[i] - b) < 40 && std::abs(image.pixels[i + 1] - g) < 40 &&
            std::abs(image.pixels[i + 2] - r) < 40)
            ++near;
    return image.pixels.empty() ? 0 : double(near) / double(image.pixels.size() / 3);
}

bool shows(const BgrImage& image, int r, int g, int b) { return shareOf(image, r, g, b) > 0.2; }

std::shared_ptr<OfficeSession> sessionWith(LinkPolicy links, bool sandbox = true) {
    OfficeSettings settings = OfficeSettings::fromEnvironment();
    settings.links = links;
    settings.sandbox = sandbox;
    return std::make_shared<OfficeSession>(OfficeProcess::start(settings));
}

// The attacker's material: a red picture outside the deck's folder, a green
// one below it, a blue one on a web server; a deck linking all three (and
// carrying the macro), and a .pptx linking the red one.
class UntrustedDeck : public ::testing::Test {
protected:
    void SetUp() override {
        secret_ = root_ / "outside/secret.png";
        writeSolidPng(secret_, "#ff0000");
        writeSolidPng(root_ / "decks/pictures/beside.png", "#00ff00");
        writeSolidPng(root_ / "probe.png", "#0000ff");
        listener_ = std::make_unique<Listener>(readWhole(root_ / "probe.png"));
        marker_ = root_ / "macro-ran";
        deck_ = root_ / "decks/links.fodp";
        writeWhole(deck_,
                   flatDeck({toUtf8(fileUrl(secret_)), "pictures/beside.png", listener_->url("probe.png")}, marker_));
        pptx_ = root_ / "decks/external.pptx";
        writeLinkingPptx(pptx_, toUtf8(fileUrl(secret_)));
    }

    TempFolder root_;
    std::string secret_, marker_, deck_, pptx_;
    std::unique_ptr<Listener> listener_;
};

TEST_F(UntrustedDeck, LinksAreFollowedOnlyAsFarAsThePolicySays) {
    struct Case {
        LinkPolicy links;
        bool outside, beside, web;  // which pictures the slides show
    };
    // "all" is today's behaviour, and proves that the decks really link.
    const Case cases[] = {
        {LinkPolicy::None, false, false, false},
        {LinkPolicy::Beside, false, true, false},
        {LinkPolicy::All, true, true, true},
    };
    if (!OfficeSettings{.links = LinkPolicy::Beside, .deckFolder = {}}.limitsFiles())
        std::fprintf(stderr, "no Landlock here: \"beside\" follows no link\n");
    for (const auto& c : cases) {
        SCOPED_TRACE("policy " + std::to_string(static_cast<int>(c.links)));
        const int before = listener_->connections();
        auto session = sessionWith(c.links);
        const bool besideFollowed = c.beside && session->require("", "").settings().linksFollowed() != LinkPolicy::None;
        {
            SlideDeck deck(session, deck_);
            ASSERT_EQ(deck.slideCount(), 3);
            EXPECT_EQ(shows(deck.renderSlide(0, 400, 300), 255, 0, 0), c.outside);
            EXPECT_EQ(shows(deck.renderSlide(1, 400, 300), 0, 255, 0), besideFollowed);
            EXPECT_EQ(shows(deck.renderSlide(2, 400, 300), 0, 0, 255), c.web);
            deck.close();
        }
        {
            SlideDeck deck(session, pptx_);
            ASSERT_EQ(deck.slideCount(), 1);
            EXPECT_EQ(shows(deck.renderSlide(0, 400, 300), 255, 0, 0), c.outside);
            deck.close();
        }
        if (!c.web) {
            EXPECT_EQ(listener_->connections(), before) << "the office reached the web server";
        }
        EXPECT_FALSE(fs::exists(marker_)) << "the deck's macro ran";
    }
}

// Under "beside" each deck folder gets an office of its own: a deck from
// another folder must not see the first folder's pictures.
TEST_F(UntrustedDeck, BesideKeepsEachDeckToItsOwnFolder) {
    if (!OfficeSettings{.links = LinkPolicy::Beside, .deckFolder = {}}.limitsFiles())
        GTEST_SKIP() << "no Landlock here";
    const std::string other = root_ / "elsewhere/steals.fodp";
    writeWhole(other, flatDeck({toUtf8(fileUrl(root_ / "decks/pictures/beside.png"))}, marker_));
    auto session = sessionWith(LinkPolicy::Beside);
    for (const auto& [path, green] : {std::pair{deck_, true}, std::pair{other, false}}) {
        SlideDeck deck(session, path);
        EXPECT_EQ(shows(deck.renderSlide(deck.slideCount() == 3 ? 1 : 0, 400, 300), 0, 255, 0), green) << path;
        deck.close();
    }
}

// The office itself, asked over UNO to read a file outside its allowance,
// to create a folder there and to fetch from the web server: refused with
// the sandbox, done without it (which proves the asking works).
TEST_F(UntrustedDeck, TheSandboxedOfficeIsRefusedFilesAndTheNetwork) {
    const SandboxSupport& support = sandboxSupport();
    if (support.landlockAbi == 0 || !support.network) GTEST_SKIP() << "no Landlock or network namespace here";
    for (const bool sandbox : {true, false}) {
        SCOPED_TRACE(sandbox ? "sandbox on" : "sandbox off");
        const int before = listener_->connections();
        auto session = sessionWith(LinkPolicy::None, sandbox);
        OfficeProcess& office = session->require("", "");
        const auto files = office.call("", "", [&] { return css::ucb::SimpleFileAccess::create(office.context()); });
        const auto attempt = [&](auto&& f) {
            try {
                office.call("", "", f);
                return true;
            } catch (const OfficeError&) {
                return false;
            }
        };
        EXPECT_EQ(attempt([&] { files->openFileRead(fileUrl(secret_))->closeInput(); }), !sandbox);
        const std::string made = root_ / "made-by-the-office";
        attempt([&] { files->createFolder(fileUrl(made)); });
        EXPECT_EQ(fs::exists(made), !sandbox);
        fs::remove_all(made);
        attempt([&] { files->openFileRead(fromUtf8(listener_->url("probe.png")))->closeInput(); });
        EXPECT_EQ(listener_->connections() > before, !sandbox);
        EXPECT_TRUE(office.alive());
    }
}

}  // namespace

namespace {

// A deck may not fill the disk: its slide images together stay within the
// budget (checked after each slide), and no single file the office writes
// may be larger (the kernel stops it).
TEST(ExportBudget, ADeckOverItsBudgetFailsSayingSo) {
    struct Case {
        double megabytes;
        const char* says;  // nullptr: the export succeeds
    };
    // 800 x 600 BMP slides take 1.4 MB each; the deck has 3.
    const Case cases[] = {{3, "would take more than 3 MB"},
                          {1, "would be larger than the size budget"},
                          {100, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.megabytes);
        TempFolder out;
        OfficeSettings settings = OfficeSettings::fromEnvironment();
        settings.exportBudget = static_cast<std::uint64_t>(c.megabytes * 1024 * 1024);
        auto session = std::make_shared<OfficeSession>(OfficeProcess::start(settings));
        SlideDeck deck(session, pressmark::testing::testDeck("text.pps"));
        try {
            deck.exportSlides(out.path(), "BMP", 800, 600);
            EXPECT_EQ(c.says, nullptr) << "exported over the budget";
        } catch (const pressmark::Error& e) {
            ASSERT_NE(c.says, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        std::size_t files = 0, bytes = 0;
        for (const auto& entry : fs::directory_iterator(out.path())) {
            ++files;
            bytes += fs::file_size(entry.path());
        }
        EXPECT_LE(bytes, settings.exportBudget);
        if (c.says == nullptr) {
            EXPECT_EQ(files, 3u);
        }
    }
}

}  // namespace

namespace {

// An office held to little memory cannot load a deck's large pictures: the
// deck then fails (the office's memory named), or, where the office did load
// them, every slide shows its picture. Never a completed deck with a blank
// where a picture goes. How far an office gets at a given limit varies from
// run to run, so each limit may end either way.
TEST(MemoryLimit, ASlideWithoutItsPictureIsNeverADoneSlide) {
    const auto magenta = [](const std::string& file) {
        return office_test::run({"convert", file, "-format",
                                 "%[fx:int(255*p{w/2,h*0.7}.r)] %[fx:int(255*p{w/2,h*0.7}.g)] "
                                 "%[fx:int(255*p{w/2,h*0.7}.b)]",
                                 "info:"}) == "255 0 255";
    };
    int failed = 0;
    for (const std::size_t megabytes : {850, 950, 0}) {
        SCOPED_TRACE(megabytes);
        TempFolder out;
        OfficeSettings settings = OfficeSettings::fromEnvironment();
        settings.memoryLimitMiB = megabytes;
        auto session = std::make_shared<OfficeSession>(OfficeProcess::start(settings));
        try {
            SlideDeck deck(session, pressmark::testing::testDeck("large-pictures.odp"));
            deck.exportSlides(out.path(), "BMP", 800, 600);
            deck.close();
            for (const char* slide : {"Slide1.BMP", "Slide2.BMP"})
                EXPECT_TRUE(magenta(out / slide)) << slide << " was completed without its picture";
        } catch (const pressmark::Error& e) {
            ++failed;
            EXPECT_NE(megabytes, 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find("memory"), std::string::npos) << e.what();
        }
    }
    std::fprintf(stderr, "%d of the two limited runs failed the deck\n", failed);
}

}  // namespace

namespace {

// Whatever the office writes into its own folder counts: an office that
// writes past its budget (here by copying files, as a deck's unpacked media
// would) is ended with a message that names the budget, and the next office
// works.
TEST(ProfileBudget, AnOfficeWritingPastItsBudgetIsEnded) {
    OfficeSettings settings = OfficeSettings::fromEnvironment();
    settings.exportBudget = std::uint64_t{40} << 20;  // whole folder: 296 MB
    auto session = std::make_shared<OfficeSession>(OfficeProcess::start(settings));
    OfficeProcess& office = session->require("", "");
    const fs::path source = fs::path(office.workFolder()) / "source";
    fs::create_directories(source);
    const std::string block(std::size_t{30} << 20, 'x');
    for (int i = 0; i < 8; ++i) std::ofstream(source / ("part" + std::to_string(i)), std::ios::binary) << block;
    office.handOver(source.string());
    const auto files = office.call("", "", [&] { return css::ucb::SimpleFileAccess::create(office.context()); });
    try {
        office.call("", "copying", [&] {
            files->copy(fileUrl(source.string()), fileUrl((fs::path(office.workFolder()) / "copy").string()));
        });
        // Ended during the copy, or as it ended: then the next call says so.
        office.call("", "answering", [] {});
        ADD_FAILURE() << "the office wrote 480 MB into its folder";
    } catch (const OfficeError& e) {
        EXPECT_NE(std::string(e.what()).find("more than the 296 MB"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("PRESSMARK_EXPORT_BUDGET_MB"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(office.alive());
    auto next = std::make_shared<OfficeSession>(OfficeProcess::start(settings));
    SlideDeck deck(next, pressmark::testing::testDeck("text.pps"));
    EXPECT_EQ(deck.slideCount(), 3);
    deck.close();
}

}  // namespace
