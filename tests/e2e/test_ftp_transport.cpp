// The FTP transport against a real vsftpd on 127.0.0.1, and against a scripted peer for
// answers a sound server never gives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "server/GL_InternetFtp.h"
#include "server/InetConn.h"
#include "tests/support/FtpServerFixture.h"
#include "tests/support/LocalSockets.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedFtpPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestHttpsServer.h"
#include "tests/support/TestLog.h"

namespace fs = std::filesystem;

namespace {

using Call = std::tuple<float, float, std::wstring>;

struct ProgressLog {
    std::vector<Call> calls;
    ProgressCallback callback() {
        return [this](float done, float expected, const std::wstring& text) {
            calls.emplace_back(done, expected, text);
        };
    }
};

std::string Bytes(size_t count, unsigned seed) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(seed >> 16);
    }
    return bytes;
}

std::wstring Wide(const fs::path& path) { return path.wstring(); }

bool AnyContains(const std::vector<std::string>& lines, const std::string& needle) {
    for (const std::string& line : lines)
        if (line.find(needle) != std::string::npos) return true;
    return false;
}

// ---- URL splitting ------------------------------------------------------------------------

TEST(CrackUrl, SplitsEveryPartWithoutDecoding) {
    TestLog log;
    UrlParts parts;
    ASSERT_TRUE(CInetConn::crackURL(
        L"ftp://user:pa%20ss@Files.Example.COM:2121/dir/a%20b.exe?x=1&y=2#frag", parts));
    EXPECT_EQ(parts.scheme, L"ftp");
    EXPECT_EQ(parts.schemeNumber, 1);
    EXPECT_EQ(parts.userName, L"user");
    EXPECT_EQ(parts.password, L"pa%20ss");
    EXPECT_EQ(parts.hostName, L"Files.Example.COM");
    EXPECT_EQ(parts.port, 2121);
    EXPECT_EQ(parts.urlPath, L"/dir/a%20b.exe");
    EXPECT_EQ(parts.extraInfo, L"?x=1&y=2#frag");
}

TEST(CrackUrl, GivesTheSchemeNumberAndDefaultPort) {
    TestLog log;
    const std::tuple<std::wstring, int, int> cases[] = {
        {L"ftp://h/f", 1, 21},
        {L"http://h/f", 3, 80},
        {L"https://h/f", 4, 443},
        {L"HTTPS://h/f", 4, 443},
        {L"https://h:8443/f", 4, 8443},
        {L"zebfs://h/f", -1, 0},
    };
    for (const auto& [url, number, port] : cases) {
        UrlParts parts;
        ASSERT_TRUE(CInetConn::crackURL(url, parts)) << url;
        EXPECT_EQ(parts.schemeNumber, number) << url;
        EXPECT_EQ(parts.port, port) << url;
        EXPECT_TRUE(parts.userName.empty() && parts.password.empty()) << url;
    }
}

TEST(CrackUrl, KeepsDotSegmentsAndEmptyExtra) {
    TestLog log;
    UrlParts parts;
    ASSERT_TRUE(CInetConn::crackURL(L"https://h/a/../b/./c.exe", parts));
    EXPECT_EQ(parts.urlPath, L"/a/../b/./c.exe");
    EXPECT_TRUE(parts.extraInfo.empty());
}

TEST(CrackUrl, FailureIsLoggedAndLeavesThePartsAlone) {
    TestLog log;
    UrlParts parts;
    parts.hostName = L"kept";
    parts.port = 7;
    EXPECT_FALSE(CInetConn::crackURL(L"no scheme here", parts));
    EXPECT_EQ(parts.hostName, L"kept");
    EXPECT_EQ(parts.port, 7);
    const auto lines = log.Matching("InternetCrackUrl() 실패: no scheme here");
    ASSERT_EQ(lines.size(), 1u) << log.Text();
    EXPECT_NE(lines[0].find(":CInetConn::crackURL:"), std::string::npos);
    EXPECT_NE(lines[0].find("[ENU:10]"), std::string::npos);
}

TEST(CrackUrl, PartCapacities) {
    TestLog log;
    UrlParts parts;
    EXPECT_TRUE(CInetConn::crackURL(L"https://" + std::wstring(519, L'h') + L"/f", parts));
    EXPECT_FALSE(CInetConn::crackURL(L"https://" + std::wstring(520, L'h') + L"/f", parts));
    EXPECT_TRUE(CInetConn::crackURL(L"https://h/" + std::wstring(2078, L'p'), parts));
    EXPECT_FALSE(CInetConn::crackURL(L"https://h/" + std::wstring(2079, L'p'), parts));
    EXPECT_TRUE(CInetConn::crackURL(L"https://h/f?" + std::wstring(5198, L'q'), parts));
    EXPECT_FALSE(CInetConn::crackURL(L"https://h/f?" + std::wstring(5199, L'q'), parts));
}

TEST(CrackUrl, BadUrlInTheConstructorIsLoggedAndTheObjectStaysUsable) {
    TestLog log;
    CInetConn connection(L"::::");
    EXPECT_TRUE(connection.parts().hostName.empty());
    EXPECT_EQ(connection.connectSecurity(21, L"", L""), 20);
    EXPECT_TRUE(AnyContains(log.Matching(":CInetConn::CInetConn:"),
                            "[ENU:20]CInetConn.crackURL() 실패: ::::"))
        << log.Text();
}

// ---- the real server ----------------------------------------------------------------------

class FtpTransport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<FtpServerFixture>(); }
    static void TearDownTestSuite() { server_.reset(); }

    bool Fetch(const DownloadSet& files, bool overwrite = true, int port = -1,
               const ProgressCallback& progress = nullptr, const DownloadSizes& sizes = {}) {
        return GL_FTP_Function(server_->url(), port < 0 ? server_->port() : port, L"anonymous",
                               L"", overwrite, progress, files, sizes);
    }
    std::wstring Local(const std::string& name) const { return Wide(dir_ / name); }

    static std::unique_ptr<FtpServerFixture> server_;
    TempDir dir_;
    TestLog log_;
};
std::unique_ptr<FtpServerFixture> FtpTransport::server_;

TEST_F(FtpTransport, ConnectsWithTheLowerCasedHostAndKeepsTheConnection) {
    CInetConn connection(L"ftp://LOCALHOST");
    EXPECT_EQ(connection.parts().hostName, L"LOCALHOST");
    ASSERT_EQ(connection.connectSecurity(server_->port(), L"anonymous", L""), 0) << log_.Text();
    EXPECT_EQ(connection.serverName(), L"localhost");
    EXPECT_EQ(connection.serverPort(), server_->port());
    EXPECT_TRUE(connection.isConnected());
}

TEST_F(FtpTransport, PortBelowOneMeansTheServiceDefault) {
    for (int port : {0, -1, -2121}) {
        CInetConn connection(L"ftp://127.0.0.1");
        const int result = connection.connectSecurity(port, L"anonymous", L"");
        EXPECT_EQ(connection.serverPort(), 0);
        EXPECT_EQ(connection.fileUrl("a/b.bin"), "ftp://127.0.0.1/a/b.bin");
        // Nothing serves port 21 here, so the default port shows as a refused connection.
        if (!LoopbackGreets(21, "220")) {
            EXPECT_EQ(result, 20) << port;
        }
    }
}

TEST_F(FtpTransport, FailedConnectIsLoggedWithTheServerName) {
    const int closed = UnusedLocalPort();
    EXPECT_FALSE(GL_FTP_Function(L"ftp://127.0.0.1", closed, L"anonymous", L"", true, nullptr,
                                 {{Local("x.bin"), L"x.bin"}}));
    const auto connect = log_.Matching(":CInetConn::connectSecurity:");
    ASSERT_EQ(connect.size(), 1u) << log_.Text();
    EXPECT_NE(connect[0].find("[ENU:20]127.0.0.1"), std::string::npos) << connect[0];
    EXPECT_TRUE(AnyContains(log_.Matching(":GL_FTP_Function:"),
                            "[ENU:10]CInetConn::connect()실패(ret: 20"))
        << log_.Text();
    EXPECT_FALSE(fs::exists(dir_ / "x.bin"));
}

TEST_F(FtpTransport, RefusedLoginAndUnknownSchemeFailToConnect) {
    CInetConn login(L"ftp://127.0.0.1");
    EXPECT_EQ(login.connectSecurity(server_->port(), L"nobody-here", L"secret"), 20);
    EXPECT_FALSE(login.isConnected());
    CInetConn gopher(L"gopher://127.0.0.1");
    EXPECT_EQ(gopher.connectSecurity(server_->port(), L"", L""), 20);
}

TEST_F(FtpTransport, EmptySetStillConnects) {
    EXPECT_TRUE(Fetch({}));
    EXPECT_FALSE(Fetch({}, true, UnusedLocalPort()));
}

TEST_F(FtpTransport, BackslashesInTheServerPathAreSentAsSlashes) {
    const std::string body = Bytes(1000, 1);
    server_->AddFile("deep/er/file.bin", body);
    ASSERT_TRUE(Fetch({{Local("out/x/file.bin"), L"deep\\er\\file.bin"}})) << log_.Text();
    EXPECT_EQ(ReadFileBytes(dir_ / "out/x/file.bin"), body);
    // An absolute server path works the same way.
    ASSERT_TRUE(Fetch({{Local("abs.bin"), L"\\deep\\er\\file.bin"}})) << log_.Text();
    EXPECT_EQ(ReadFileBytes(dir_ / "abs.bin"), body);
}

TEST_F(FtpTransport, MissingFileGivesOnlyTheFileInfoLine) {
    ASSERT_FALSE(Fetch({{Local("missing.bin"), L"not/there.bin"}}));
    EXPECT_TRUE(log_.Matching("FtpFindFirstFile").empty()) << log_.Text();
    const auto lines = log_.Matching("FtpGetFileInfo() 실패\nnot/there.bin");
    ASSERT_EQ(lines.size(), 1u) << log_.Text();
    EXPECT_NE(lines[0].find(":FtpDownload:"), std::string::npos);
    EXPECT_NE(lines[0].find("[ENU:10]"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "missing.bin"));
}

TEST_F(FtpTransport, AFolderIsNoFile) {
    server_->AddFile("folder/inside.txt", "x");
    EXPECT_FALSE(Fetch({{Local("folder.bin"), L"folder"}}));
    EXPECT_EQ(log_.Matching("FtpGetFileInfo() 실패\nfolder").size(), 1u) << log_.Text();
}

TEST_F(FtpTransport, StopsAtTheFirstFailureKeepingEarlierFiles) {
    server_->AddFile("set/1.bin", "one");
    server_->AddFile("set/3.bin", "three");
    ASSERT_FALSE(Fetch({{Local("1.bin"), L"set/1.bin"},
                        {Local("2.bin"), L"set/2.bin"},
                        {Local("3.bin"), L"set/3.bin"}}));
    EXPECT_EQ(ReadFileBytes(dir_ / "1.bin"), "one");
    EXPECT_FALSE(fs::exists(dir_ / "2.bin"));
    EXPECT_FALSE(fs::exists(dir_ / "3.bin"));
}

TEST_F(FtpTransport, ZeroByteFileGivesAnEmptyLocalFile) {
    server_->AddFile("empty.bin", "");
    WriteFileBytes(dir_ / "empty.bin", "old content");
    ProgressLog progress;
    ASSERT_TRUE(Fetch({{Local("empty.bin"), L"empty.bin"}}, true, -1, progress.callback()))
        << log_.Text();
    ASSERT_TRUE(fs::exists(dir_ / "empty.bin"));
    EXPECT_EQ(fs::file_size(dir_ / "empty.bin"), 0u);
    const std::vector<Call> expected = {{0.0f, 0.0f, L"파일을 다운로드 중입니다..."},
                                        {0.0f, 0.0f, L"empty.bin"}};
    EXPECT_EQ(progress.calls, expected);
}

TEST_F(FtpTransport, TwentyFiveBytesReportProgressTwelveTimes) {
    const std::string body = "0123456789abcdefghijklmno";
    server_->AddFile("p25.txt", body);
    ProgressLog progress;
    ASSERT_TRUE(Fetch({{Local("sub/p25.txt"), L"p25.txt"}}, true, -1, progress.callback()));
    EXPECT_EQ(ReadFileBytes(dir_ / "sub/p25.txt"), body);
    std::vector<Call> expected = {{0.0f, 0.0f, L"파일을 다운로드 중입니다..."}};
    for (int i = 1; i <= 10; ++i) expected.emplace_back(2.0f * i, 25.0f, L"p25.txt");
    expected.emplace_back(25.0f, 25.0f, L"p25.txt");
    EXPECT_EQ(progress.calls, expected);
}

TEST_F(FtpTransport, LargeFileStreamsInTenths) {
    const size_t size = 3 * 1024 * 1024 + 7;
    const std::string body = Bytes(size, 7);
    server_->AddFile("big.bin", body);
    ProgressLog progress;
    ASSERT_TRUE(Fetch({{Local("big.bin"), L"/big.bin"}}, true, -1, progress.callback()));
    EXPECT_TRUE(ReadFileBytes(dir_ / "big.bin") == body);
    ASSERT_EQ(progress.calls.size(), 12u);
    const float step = static_cast<float>(size / 10);
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(std::get<0>(progress.calls[i]), step * i);
    EXPECT_EQ(std::get<0>(progress.calls.back()), static_cast<float>(size));
}

TEST_F(FtpTransport, OverwriteFalseKeepsANonEmptyLocalFileOnly) {
    server_->AddFile("keep.txt", "server copy");
    WriteFileBytes(dir_ / "keep.txt", "local copy");
    WriteFileBytes(dir_ / "blank.txt", "");
    ASSERT_TRUE(Fetch({{Local("keep.txt"), L"keep.txt"}, {Local("blank.txt"), L"keep.txt"}},
                      false));
    EXPECT_EQ(ReadFileBytes(dir_ / "keep.txt"), "local copy");
    EXPECT_EQ(ReadFileBytes(dir_ / "blank.txt"), "server copy");
    // A kept file is not even looked up: a missing server file does not matter.
    EXPECT_TRUE(Fetch({{Local("keep.txt"), L"gone.txt"}}, false));
    ASSERT_TRUE(Fetch({{Local("keep.txt"), L"keep.txt"}}, true));
    EXPECT_EQ(ReadFileBytes(dir_ / "keep.txt"), "server copy");
}

TEST_F(FtpTransport, ProgramsArriveRunnable) {
    server_->AddFile("setup.exe", "#!/bin/sh\nexit 0\n");
    ASSERT_TRUE(Fetch({{Local("setup.exe"), L"setup.exe"}}));
    EXPECT_NE(fs::status(dir_ / "setup.exe").permissions() & fs::perms::owner_exec,
              fs::perms::none);
}

TEST_F(FtpTransport, OverlongPathsAreRefusedNotCut) {
    server_->AddFile("short.bin", "data");
    std::wstring base = Local("");
    const std::wstring at255 = base + std::wstring(255 - base.size(), L'n');
    ASSERT_TRUE(Fetch({{at255, L"short.bin"}})) << log_.Text();
    EXPECT_EQ(ReadFileBytes(fs::path(at255)), "data");
    fs::remove(fs::path(at255));

    const std::wstring at256 = at255 + L"x";
    EXPECT_FALSE(Fetch({{at256, L"short.bin"}}));
    EXPECT_FALSE(fs::exists(fs::path(at255)));  // not written under its cut name
    EXPECT_EQ(log_.Matching("[ENU:5]").size(), 1u) << log_.Text();

    EXPECT_FALSE(Fetch({{Local("s.bin"), L"/" + std::wstring(255, L's')}}));
    EXPECT_FALSE(fs::exists(dir_ / "s.bin"));
}

TEST_F(FtpTransport, FileOfFourGibibytesIsRefusedBeforeTheTransfer) {
    server_->AddSparseFile("huge.bin", uint64_t{1} << 32);
    EXPECT_FALSE(Fetch({{Local("huge.bin"), L"huge.bin"}}));
    const auto lines = log_.Matching("4GB 이상인 파일은 받을 수 없음(4294967296 바이트)\nhuge.bin");
    ASSERT_EQ(lines.size(), 1u) << log_.Text();
    EXPECT_NE(lines[0].find(":FtpDownload:"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "huge.bin"));
}

TEST_F(FtpTransport, LocalFileThatCannotBeCreatedFailsWithTheWriteStatus) {
    server_->AddFile("w.bin", "some bytes");
    server_->AddFile("w0.bin", "");
    fs::create_directories(dir_ / "taken/inner");  // a folder where the file would go
    fs::create_directories(dir_ / "taken0/inner");
    EXPECT_FALSE(Fetch({{Local("taken"), L"w.bin"}}));
    EXPECT_EQ(log_.Matching("[ENU:30]서버에서 받은 데이터를 파일로 쓰기에 실패.\r\ntaken").size(),
              1u)
        << log_.Text();
    // Nothing to write is no reason to report success without a file.
    EXPECT_FALSE(Fetch({{Local("taken0"), L"w0.bin"}}));
    EXPECT_EQ(log_.Matching("쓰기에 실패.\r\ntaken0").size(), 1u) << log_.Text();
}

TEST_F(FtpTransport, GivenSizeMustBeTheListedSizeBeforeAnythingIsFetched) {
    server_->AddFile("sized.bin", std::string(1000, 's'));
    const auto fetch = [&](uint32_t size) {
        return Fetch({{Local("sized.bin"), L"sized.bin"}}, true, -1, nullptr,
                     {{Local("sized.bin"), size}});
    };
    EXPECT_FALSE(fetch(999));
    EXPECT_FALSE(fs::exists(dir_ / "sized.bin"));
    const auto lines =
        log_.Matching("[ENU:25]서버의 파일 크기(1000 바이트)가 FILE_SIZE(999 바이트)와 다름\nsized.bin");
    ASSERT_EQ(lines.size(), 1u) << log_.Text();
    EXPECT_NE(lines[0].find(":FtpDownload:"), std::string::npos);
    ASSERT_TRUE(fetch(1000)) << log_.Text();
    EXPECT_EQ(ReadFileBytes(dir_ / "sized.bin"), std::string(1000, 's'));
}

TEST(FtpWithoutSize, ServerThatRefusesSizeStillServesItsFiles) {
    FtpServerFixture server(false);
    server.AddFile("pack/a.bin", Bytes(70000, 9));
    server.AddFile("pack/inner/x.txt", "x");
    TempDir dir;
    TestLog log;
    const auto fetch = [&](const std::string& local, const std::wstring& serverPath) {
        return GL_FTP_Function(server.url(), server.port(), L"anonymous", L"", true, nullptr,
                               {{Wide(dir / local), serverPath}});
    };
    ASSERT_TRUE(fetch("a.bin", L"pack/a.bin")) << log.Text();
    EXPECT_EQ(ReadFileBytes(dir / "a.bin"), Bytes(70000, 9));
    EXPECT_FALSE(fs::exists(dir / "a.bin.part"));
    // A missing file and a folder are told apart from a file by the retrieval.
    EXPECT_FALSE(fetch("missing.bin", L"pack/missing.bin"));
    EXPECT_FALSE(fetch("inner.bin", L"pack/inner"));
    EXPECT_EQ(log.Matching("[ENU:10]FtpGetFileInfo() 실패\npack/missing.bin").size(), 1u) << log.Text();
    EXPECT_EQ(log.Matching("[ENU:10]FtpGetFileInfo() 실패\npack/inner").size(), 1u) << log.Text();
    EXPECT_TRUE(log.Matching("FtpFindFirstFile").empty()) << log.Text();
    EXPECT_TRUE(log.Matching("Can not open file").empty()) << log.Text();
}

// ---- the scripted peer --------------------------------------------------------------------

class FtpPeerTransport : public ::testing::Test {
protected:
    bool Fetch(const DownloadSet& files, const ProgressCallback& progress = nullptr,
               const DownloadSizes& sizes = {}) {
        return GL_FTP_Function(L"ftp://127.0.0.1", peer_.port(), L"anonymous", L"", true,
                               progress, files, sizes);
    }
    std::wstring Local(const std::string& name) const { return Wide(dir_ / name); }
    size_t CountCommands(const std::string& prefix) const {
        size_t count = 0;
        for (const std::string& command : peer_.Commands())
            if (command.rfind(prefix, 0) == 0) ++count;
        return count;
    }

    ScriptedFtpPeer peer_;
    TempDir dir_;
    TestLog log_;
};

TEST_F(FtpPeerTransport, OneConnectionServesTheWholeSet) {
    peer_.Serve("a/1.bin", 3, "one");
    peer_.Serve("a/2.bin", 3, "two");
    peer_.Serve("a/3.bin", 5, "three");
    ASSERT_TRUE(Fetch({{Local("1"), L"a\\1.bin"}, {Local("2"), L"a\\2.bin"},
                       {Local("3"), L"a\\3.bin"}}))
        << log_.Text();
    EXPECT_EQ(peer_.Connections(), 1);
    EXPECT_EQ(CountCommands("USER anonymous"), 1u);
    EXPECT_EQ(CountCommands("RETR a/"), 3u);
    EXPECT_EQ(CountCommands("TYPE I"), 1u);
    EXPECT_EQ(CountCommands("PORT"), 0u);
    EXPECT_EQ(ReadFileBytes(dir_ / "3"), "three");
}

TEST_F(FtpPeerTransport, ShortTransferFailsAndLeavesNoFile) {
    peer_.Serve("cut.bin", 100, Bytes(40, 3));
    WriteFileBytes(dir_ / "cut.bin", "previous");
    ProgressLog progress;
    EXPECT_FALSE(Fetch({{Local("cut.bin"), L"cut.bin"}}, progress.callback()));
    EXPECT_FALSE(fs::exists(dir_ / "cut.bin"));
    const auto lines = log_.Matching(
        "[ENU:20]Can not download the file. Check permission of the file at server or "
        "client.\r\ncut.bin");
    ASSERT_EQ(lines.size(), 1u) << log_.Text();
    EXPECT_NE(lines[0].find(":DownloadFile:"), std::string::npos);
    // The entry's own line carries neither status nor message.
    bool bare = false;
    for (const std::string& line : log_.Matching(":FtpDownload:"))
        bare = bare || line.substr(line.size() - 2) == "] ";
    EXPECT_TRUE(bare) << log_.Text();
    // Four tenths arrived before the transfer broke off; no end report.
    ASSERT_EQ(progress.calls.size(), 5u);
    EXPECT_EQ(std::get<0>(progress.calls.back()), 40.0f);
}

TEST_F(FtpPeerTransport, FileThatGrewAfterTheLookupFails) {
    peer_.Serve("grew.bin", 10, Bytes(20, 4));
    peer_.Serve("was-empty.bin", 0, "late bytes");
    EXPECT_FALSE(Fetch({{Local("grew.bin"), L"grew.bin"}}));
    EXPECT_FALSE(fs::exists(dir_ / "grew.bin"));
    EXPECT_FALSE(Fetch({{Local("was-empty.bin"), L"was-empty.bin"}}));
    EXPECT_FALSE(fs::exists(dir_ / "was-empty.bin"));
    EXPECT_EQ(log_.Matching("[ENU:20]Can not download the file.").size(), 2u) << log_.Text();
}

TEST_F(FtpPeerTransport, RefusedRetrievalIsAnOpenFailure) {
    peer_.Serve("locked.bin", 5, "12345", ScriptedFtpPeer::Behaviour::kRefuseRetrieval);
    EXPECT_FALSE(Fetch({{Local("locked.bin"), L"locked.bin"}}));
    const auto lines = log_.Matching("[ENU:20]Can not open file at ftp server.\nlocked.bin");
    ASSERT_EQ(lines.size(), 1u) << log_.Text();
    EXPECT_NE(lines[0].find(":FtpDownload:"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "locked.bin"));
}

TEST_F(FtpPeerTransport, BrokenLookupIsLoggedTwice) {
    peer_.Serve("drop.bin", 5, "12345", ScriptedFtpPeer::Behaviour::kDropOnSize);
    EXPECT_FALSE(Fetch({{Local("drop.bin"), L"drop.bin"}}));
    const auto find = log_.Matching("FtpFindFirstFile() 실패.[drop.bin]");
    ASSERT_EQ(find.size(), 1u) << log_.Text();
    EXPECT_NE(find[0].find(":FtpGetFileInfo:"), std::string::npos);
    EXPECT_EQ(log_.Matching("FtpGetFileInfo() 실패\ndrop.bin").size(), 1u);
}

TEST_F(FtpPeerTransport, ListedSizeOfFourGibibytesIsNotRetrieved) {
    peer_.Serve("huge.bin", (uint64_t{1} << 32) + 25, Bytes(25, 5));
    EXPECT_FALSE(Fetch({{Local("huge.bin"), L"huge.bin"}}));
    EXPECT_EQ(CountCommands("RETR"), 0u);
    EXPECT_FALSE(fs::exists(dir_ / "huge.bin"));
}

TEST_F(FtpPeerTransport, StalledTransferIsAbandoned) {
    setenv("ZEB_TEST_STALL_TIME", "2", 1);
    peer_.Serve("stall.bin", 1000, Bytes(100, 6), ScriptedFtpPeer::Behaviour::kStallAfterBody);
    EXPECT_FALSE(Fetch({{Local("stall.bin"), L"stall.bin"}}));
    unsetenv("ZEB_TEST_STALL_TIME");
    EXPECT_FALSE(fs::exists(dir_ / "stall.bin"));
    EXPECT_EQ(log_.Matching("[ENU:20]Can not download the file.").size(), 1u) << log_.Text();
}

TEST_F(FtpPeerTransport, FileKeepsItsPartialNameUntilItIsComplete) {
    ScopedEnv stall("ZEB_TEST_STALL_TIME", "2");
    const std::string body = Bytes(5000, 7);
    peer_.Serve("tool.exe", body.size(), body, ScriptedFtpPeer::Behaviour::kStallAfterBody);
    WriteFileBytes(dir_ / "tool.exe", "the file as it was");
    std::thread download([&] { EXPECT_TRUE(Fetch({{Local("tool.exe"), L"tool.exe"}})); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadFileBytes(dir_ / "tool.exe.part").size() < body.size() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Every byte is there, but the transfer has not ended: the real name is not given yet.
    EXPECT_EQ(ReadFileBytes(dir_ / "tool.exe.part"), body);
    EXPECT_FALSE(fs::exists(dir_ / "tool.exe"));
    download.join();
    EXPECT_EQ(ReadFileBytes(dir_ / "tool.exe"), body);
    EXPECT_FALSE(fs::exists(dir_ / "tool.exe.part"));
    EXPECT_NE(fs::status(dir_ / "tool.exe").permissions() & fs::perms::owner_exec,
              fs::perms::none);
}

// ---- a server without SIZE ----------------------------------------------------------------

class FtpPeerWithoutSize : public FtpPeerTransport {
protected:
    FtpPeerWithoutSize() { peer_.DropSizeCommand(); }
};

TEST_F(FtpPeerWithoutSize, FilesAreFetchedWhole) {
    peer_.Serve("a/1.bin", 0, Bytes(300000, 1));
    peer_.Serve("a/empty.bin", 0, "");
    ProgressLog progress;
    ASSERT_TRUE(Fetch({{Local("1.bin"), L"a/1.bin"}, {Local("empty.bin"), L"a/empty.bin"}},
                      progress.callback()))
        << log_.Text();
    EXPECT_TRUE(ReadFileBytes(dir_ / "1.bin") == Bytes(300000, 1));
    EXPECT_TRUE(fs::exists(dir_ / "empty.bin"));
    EXPECT_EQ(fs::file_size(dir_ / "empty.bin"), 0u);
    EXPECT_EQ(CountCommands("SIZE a/"), 2u);
    EXPECT_EQ(CountCommands("RETR a/"), 2u);
    // The start and the end of each file; no tenths of a size nobody knows.
    ASSERT_EQ(progress.calls.size(), 4u);
    EXPECT_EQ(progress.calls[1], Call(300000.0f, 300000.0f, L"1.bin"));
}

TEST_F(FtpPeerWithoutSize, MissingFileIsReportedAsTheLookupFailing) {
    EXPECT_FALSE(Fetch({{Local("gone.bin"), L"gone.bin"}}));
    EXPECT_EQ(log_.Matching("[ENU:10]FtpGetFileInfo() 실패\ngone.bin").size(), 1u) << log_.Text();
    EXPECT_TRUE(log_.Matching("Can not open file").empty()) << log_.Text();
    EXPECT_FALSE(fs::exists(dir_ / "gone.bin"));
}

TEST_F(FtpPeerWithoutSize, GivenSizeIsTheSizeExpected) {
    peer_.Serve("s.bin", 0, Bytes(250, 2));
    ProgressLog progress;
    ASSERT_TRUE(Fetch({{Local("s.bin"), L"s.bin"}}, progress.callback(), {{Local("s.bin"), 250}}))
        << log_.Text();
    EXPECT_EQ(ReadFileBytes(dir_ / "s.bin"), Bytes(250, 2));
    EXPECT_EQ(progress.calls.size(), 12u);  // in tenths, as for a listed size

    for (const uint32_t size : {249u, 251u}) {
        EXPECT_FALSE(Fetch({{Local("s.bin"), L"s.bin"}}, nullptr, {{Local("s.bin"), size}}));
        EXPECT_FALSE(fs::exists(dir_ / "s.bin"));
        EXPECT_FALSE(fs::exists(dir_ / "s.bin.part"));
    }
    EXPECT_EQ(log_.Matching("[ENU:20]Can not download the file.").size(), 2u) << log_.Text();
}

TEST_F(FtpPeerWithoutSize, FileWithoutAnySizeStopsAtTheCeiling) {
    ScopedEnv ceiling("ZEB_TEST_DOWNLOAD_CEILING", "1000");
    peer_.Serve("at.bin", 0, Bytes(1000, 3));
    peer_.Serve("past.bin", 0, Bytes(1001, 3));
    ASSERT_TRUE(Fetch({{Local("at.bin"), L"at.bin"}})) << log_.Text();
    EXPECT_FALSE(Fetch({{Local("past.bin"), L"past.bin"}}));
    EXPECT_FALSE(fs::exists(dir_ / "past.bin"));
    EXPECT_FALSE(fs::exists(dir_ / "past.bin.part"));
    const auto lines = log_.Matching("[ENU:35]서버에서 받은 데이터가 1000 바이트를 넘어 중단.\r\npast.bin");
    ASSERT_EQ(lines.size(), 1u) << log_.Text();
    EXPECT_NE(lines[0].find(":DownloadFile:"), std::string::npos);
}

TEST_F(FtpPeerWithoutSize, TransferThatFailsLeavesNoFile) {
    ScopedEnv stall("ZEB_TEST_STALL_TIME", "2");
    peer_.Serve("stall.bin", 0, Bytes(100, 6), ScriptedFtpPeer::Behaviour::kStallAfterBody);
    EXPECT_FALSE(Fetch({{Local("stall.bin"), L"stall.bin"}}));
    EXPECT_FALSE(fs::exists(dir_ / "stall.bin"));
    EXPECT_FALSE(fs::exists(dir_ / "stall.bin.part"));
    EXPECT_EQ(log_.Matching("[ENU:20]Can not download the file.").size(), 1u) << log_.Text();
}

}  // namespace

namespace {

// A server address whose scheme is not FTP still goes the FTP way: nothing is fetched over
// that scheme's own protocol, however willing its server.
TEST(FtpOnly, AnHttpsAddressFetchesNothing) {
    TrustTestCa();
    TestHttpsServer web;
    web.Serve("/file.bin", 200, "served over https");
    web.Start();
    TempDir dir;
    TestLog log;
    const DownloadSet files{{Wide(dir / "file.bin"), L"file.bin"}};

    EXPECT_FALSE(GL_FTP_Function(L"HTTPS://127.0.0.1", web.port(), L"anonymous", L"", true,
                                 nullptr, files));

    EXPECT_FALSE(fs::exists(dir / "file.bin"));
    EXPECT_TRUE(web.Requests().empty());
    EXPECT_TRUE(AnyContains(log.Lines(), "FtpGetFileInfo() 실패\nfile.bin")) << log.Text();
}

}  // namespace
