#include "net/http_query.h"

#include <thread>

#include <gmock/gmock.h>

#include "base/format.h"
#include "net/net_fixture.h"
#include "net/scripted_server.h"
#include "platform/stop.h"

namespace qvant::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class HttpQuery : public NetTest {};

TEST_F(HttpQuery, GivesTheReplyWithANulBehindIt) {
    const auto pServer = CScriptedServer::Answering([](const std::string&) { return MakeReply("hello"); });
    const Fetched fetched = Fetch(pServer->GetUrl(u"/a"));
    ASSERT_TRUE(fetched.pReply);
    EXPECT_EQ(fetched.nLength, 6u);
    EXPECT_STREQ(reinterpret_cast<const char*>(fetched.pReply.get()), "hello");
    EXPECT_EQ(fetched.strError, u"untouched");
}

TEST_F(HttpQuery, CountsABodyOfExactlyOneReadStepAsOneMore) {
    const auto pServer =
        CScriptedServer::Answering([](const std::string&) { return MakeReply(std::string(4096, 'x')); });
    EXPECT_EQ(Fetch(pServer->GetUrl(u"/")).nLength, 4097u);
}

TEST_F(HttpQuery, ReadsABodyOfSeveralMegabytes) {
    std::string strBody(5'000'000, '\0');
    for (std::size_t i = 0; i < strBody.size(); ++i) strBody[i] = static_cast<char>(i * 31 >> 7);
    const auto pServer = CScriptedServer::Answering([&](const std::string&) { return MakeReply(strBody); });
    EXPECT_TRUE(Fetch(pServer->GetUrl(u"/")).GetContent() == strBody);
}

TEST_F(HttpQuery, SendsAPlainGetWithItsAgentAndNothingThatNobodyAskedFor) {
    const auto pServer = CScriptedServer::Answering([](const std::string&) { return MakeReply("x"); });
    Fetch(pServer->GetUrl(u"/path/doc.do?lastVersion=-1&Z=a"));
    const Text strExpected =
        Format(u"GET /path/doc.do?lastVersion=-1&Z=a HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUser-Agent: LUM Qvant\r\n\r\n",
               pServer->GetPort());
    EXPECT_EQ(pServer->GetRequests().at(0), Narrow(strExpected));
}

TEST_F(HttpQuery, AsksForCompressionOnlyWithTheFlag) {
    const auto pServer = CScriptedServer::Answering([](const std::string&) { return MakeReply("x"); });
    Fetch(pServer->GetUrl(u"/"), true);
    Fetch(pServer->GetUrl(u"/"), false);
    EXPECT_THAT(pServer->GetRequests().at(0), HasSubstr("\r\nAccept-Encoding:gzip,deflate\r\n"));
    EXPECT_THAT(pServer->GetRequests().at(1), Not(HasSubstr("Accept-Encoding")));
}

TEST_F(HttpQuery, KeepsCookiesOnlyForRequestsThatAskForCompression) {
    const auto pServer = CScriptedServer::Answering(
        [](const std::string&) { return MakeReply("x", "200 OK", "Set-Cookie: visit=7; Path=/\r\n"); });
    Fetch(pServer->GetUrl(u"/cookie"), false);
    Fetch(pServer->GetUrl(u"/cookie"), true);
    Fetch(pServer->GetUrl(u"/cookie"), true);
    Fetch(pServer->GetUrl(u"/cookie"), false);
    const auto arRequests = pServer->GetRequests();
    // Cookies know no port: whatever another test left for this host doesn't count.
    EXPECT_THAT(arRequests.at(2), HasSubstr("visit=7"));
    EXPECT_THAT(arRequests.at(0), Not(HasSubstr("Cookie:")));
    EXPECT_THAT(arRequests.at(3), Not(HasSubstr("Cookie:")));
}

TEST_F(HttpQuery, SharesItsCookiesAmongThreads) {
    const auto pServer = CScriptedServer::Answering(
        [](const std::string&) { return MakeReply("x", "200 OK", "Set-Cookie: thread=yes; Path=/shared\r\n"); });
    std::thread([&] { Fetch(pServer->GetUrl(u"/shared"), true); }).join();
    std::thread([&] { Fetch(pServer->GetUrl(u"/shared"), true); }).join();
    EXPECT_THAT(pServer->GetRequests().at(1), HasSubstr("thread=yes"));
}

TEST_F(HttpQuery, RefusesAStatusOtherThan200) {
    const auto pServer =
        CScriptedServer::Answering([](const std::string&) { return MakeReply("page", "404 Not Found"); });
    const Fetched fetched = Fetch(pServer->GetUrl(u"/"));
    EXPECT_FALSE(fetched.pReply);
    EXPECT_EQ(fetched.strError, u"Http STATUS_CODE Fail(404)");
    EXPECT_EQ(fetched.nLength, Fetched::UNTOUCHED);
}

TEST_F(HttpQuery, TakesAnEmptyBodyForAFailure) {
    const auto pServer = CScriptedServer::Answering([](const std::string&) { return MakeReply(""); });
    const Fetched fetched = Fetch(pServer->GetUrl(u"/"));
    EXPECT_FALSE(fetched.pReply);
    EXPECT_EQ(fetched.strError, u"DoGetHttpQuery Fail, Info : , pData=0, nDataLen=0, bSuccessed=1, strURL=" +
                                    pServer->GetUrl(u"/") + u".");
}

TEST_F(HttpQuery, TellsHowFarABrokenBodyWasRead) {
    CScriptedServer server([](CPeer& peer) {
        peer.ReadRequest();
        peer.Write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nseven b");
    });
    const Fetched fetched = Fetch(server.GetUrl(u"/"));
    EXPECT_FALSE(fetched.pReply);
    const std::string strError = Narrow(fetched.strError);
    EXPECT_THAT(strError, HasSubstr("Info : InternetReadFile Fail, Error : 12030, pData="));
    EXPECT_THAT(strError, HasSubstr(", nDataLen=7, bSuccessed=0, strURL="));
    EXPECT_THAT(strError, Not(HasSubstr("pData=0,")));
}

TEST_F(HttpQuery, AsksAgainForAsLongAsTheReplyHasARefreshHeader) {
    int nAsked = 0;
    const auto pServer = CScriptedServer::Answering([&](const std::string&) {
        return ++nAsked <= 25 ? MakeReply("wait", "200 OK", "Refresh: 0\r\n") : MakeReply("ready");
    });
    EXPECT_EQ(Fetch(pServer->GetUrl(u"/")).GetContent(), "ready");
    EXPECT_EQ(pServer->GetRequests().size(), 26u);
}

TEST_F(HttpQuery, EndsAnEndlessRefreshOnAStop) {
    std::stop_source stop;
    int nAsked = 0;
    const auto pServer = CScriptedServer::Answering([&](const std::string&) {
        if (++nAsked == 5) stop.request_stop();
        return MakeReply("wait", "200 OK", "Refresh: 0\r\n");
    });
    const platform::CStopScope scope(stop.get_token());
    const Fetched fetched = Fetch(pServer->GetUrl(u"/"));
    EXPECT_FALSE(fetched.pReply);
    EXPECT_EQ(fetched.strError, u"InternetOpenUrl Fail, Error : 12017");
}

TEST_F(HttpQuery, TellsThatNobodyListens) {
    const Text strUrl = Format(u"http://127.0.0.1:%d/", FindFreePort());
    EXPECT_EQ(Fetch(strUrl).strError, u"InternetOpenUrl Fail, Error : 12029");
}

TEST_F(HttpQuery, RunsOnWithABadUrl) {
    EXPECT_EQ(Fetch(u"").strError, u"InternetOpenUrl Fail, Error : 12005");
    EXPECT_EQ(Fetch(u"http://").strError, u"InternetOpenUrl Fail, Error : 12005");
    EXPECT_EQ(Fetch(u"ftp://127.0.0.1/x").strError, u"InternetOpenUrl Fail, Error : 12006");
    EXPECT_EQ(Fetch(u"https://").strError, u"InternetOpenUrl Fail, Error : 12005");
}

TEST_F(HttpQuery, GoesDirectWithAProxyOfPortZero) {
    const auto pServer = CScriptedServer::Answering([](const std::string&) { return MakeReply("direct"); });
    const ProxySettings proxy{u"127.0.0.1", 0, u"account", u"password"};
    EXPECT_EQ(Fetch(pServer->GetUrl(u"/"), false, proxy).GetContent(), "direct");
    EXPECT_THAT(pServer->GetRequests().at(0), HasSubstr("User-Agent: LUM Qvant\r\n"));
}

TEST_F(HttpQuery, UsesNoProxyOfTheEnvironment) {
    setenv("http_proxy", Narrow(Format(u"http://127.0.0.1:%d", FindFreePort())).c_str(), 1);
    const auto pServer = CScriptedServer::Answering([](const std::string&) { return MakeReply("direct"); });
    EXPECT_EQ(Fetch(pServer->GetUrl(u"/")).GetContent(), "direct");
    unsetenv("http_proxy");
}

TEST_F(HttpQuery, AppliesItsTimeOutToASilentServer) {
    CScriptedServer server([](CPeer& peer) { peer.WaitForClose(); });
    EXPECT_EQ(Fetch(server.GetUrl(u"/"), false, {}, 50).strError, u"InternetOpenUrl Fail, Error : 12002");
}

TEST_F(HttpQuery, PutsTheAddressOfTheUrlsUserIntoTheRequest) {
    const auto pServer = CScriptedServer::Answering([](const std::string&) { return MakeReply("x"); });
    Fetch(Format(u"http://joe:secret@127.0.0.1:%d/", pServer->GetPort()));
    EXPECT_THAT(pServer->GetRequests().at(0), HasSubstr("Authorization: Basic am9lOnNlY3JldA=="));
}

TEST_F(HttpQuery, EscapesWhatNoUrlMayCarry) {
    const auto pServer = CScriptedServer::Answering([](const std::string&) { return MakeReply("x"); });
    Fetch(pServer->GetUrl(u"/a b?n=\u5BCC"));
    EXPECT_THAT(pServer->GetRequests().at(0), HasSubstr("GET /a%20b?n=%E5%AF%8C HTTP/1.1"));
}

// --- the gzip step ---

TEST_F(HttpQuery, DecodesAGzipReplyWithTheFlag) {
    const std::string strZipped = Gzip(m_folder, std::string(100'000, 'q'));
    const auto pServer = CScriptedServer::Answering([&](const std::string&) { return MakeReply(strZipped); });
    const Fetched fetched = Fetch(pServer->GetUrl(u"/"), true);
    EXPECT_EQ(fetched.nLength, 100'001u);
    EXPECT_TRUE(fetched.GetContent() == std::string(100'000, 'q'));
    EXPECT_TRUE(m_folder.ListNames().empty());
}

TEST_F(HttpQuery, GivesAGzipReplyRawWithoutTheFlag) {
    const std::string strZipped = Gzip(m_folder, "content");
    const auto pServer = CScriptedServer::Answering([&](const std::string&) { return MakeReply(strZipped); });
    EXPECT_EQ(Fetch(pServer->GetUrl(u"/")).GetContent(), strZipped);
    EXPECT_EQ(strZipped.substr(0, 2), "\x1F\x8B");
}

TEST_F(HttpQuery, PassesAPlainReplyThroughWithTheFlagWhateverItsHeadersSay) {
    const auto pServer = CScriptedServer::Answering(
        [](const std::string&) { return MakeReply("plain", "200 OK", "Content-Encoding: gzip\r\n"); });
    const Fetched fetched = Fetch(pServer->GetUrl(u"/"), true);
    EXPECT_EQ(fetched.GetContent(), "plain");
    EXPECT_EQ(fetched.nLength, 6u);
}

TEST_F(HttpQuery, GivesNullAndLengthZeroForAGzipOfNothing) {
    const std::string strZipped = Gzip(m_folder, "");
    const auto pServer = CScriptedServer::Answering([&](const std::string&) { return MakeReply(strZipped); });
    const Fetched fetched = Fetch(pServer->GetUrl(u"/"), true);
    EXPECT_FALSE(fetched.pReply);
    EXPECT_EQ(fetched.nLength, 0u);
    EXPECT_EQ(fetched.strError, u"untouched");
}

TEST_F(HttpQuery, LeavesTheFileOfABrokenGzipBehindAndTellsNothing) {
    const std::string strZipped = Gzip(m_folder, std::string(50'000, 'z') + "tail").substr(0, 40);
    const auto pServer = CScriptedServer::Answering([&](const std::string&) { return MakeReply(strZipped); });
    const Fetched fetched = Fetch(pServer->GetUrl(u"/"), true);
    EXPECT_FALSE(fetched.pReply);
    EXPECT_EQ(fetched.nLength, 0u);
    EXPECT_EQ(fetched.strError, u"untouched");
    const auto arNames = m_folder.ListNames();
    ASSERT_EQ(arNames.size(), 1u);
    EXPECT_TRUE(arNames[0].starts_with("TQD") && arNames[0].ends_with(".gz"));
    const auto permissions = std::filesystem::status(m_folder.GetPath() + "/" + arNames[0]).permissions();
    EXPECT_EQ(permissions & std::filesystem::perms(077), std::filesystem::perms::none);
}

TEST_F(HttpQuery, GivesNullWhenThereIsNoTemporaryFolder) {
    const std::string strZipped = Gzip(m_folder, "content");
    const auto pServer = CScriptedServer::Answering([&](const std::string&) { return MakeReply(strZipped); });
    setenv("TMPDIR", (m_folder.GetPath() + "/missing").c_str(), 1);
    const Fetched fetched = Fetch(pServer->GetUrl(u"/"), true);
    EXPECT_FALSE(fetched.pReply);
    EXPECT_EQ(fetched.nLength, 0u);
}

TEST_F(HttpQuery, DecodesOnManyThreadsAtOnce) {
    const std::string strZipped = Gzip(m_folder, std::string(30'000, 'm'));
    const auto pServer = CScriptedServer::Answering([&](const std::string&) { return MakeReply(strZipped); });
    std::atomic<int> nGood{0};
    std::vector<std::thread> arThreads;
    for (int i = 0; i < 8; ++i) {
        arThreads.emplace_back([&] {
            if (Fetch(pServer->GetUrl(u"/"), true).GetContent() == std::string(30'000, 'm')) ++nGood;
        });
    }
    for (std::thread& thread : arThreads) thread.join();
    EXPECT_EQ(nGood, 8);
    EXPECT_TRUE(m_folder.ListNames().empty());
}

}  // namespace
}  // namespace qvant::test
