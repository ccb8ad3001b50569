#include <gmock/gmock.h>

#include "base/format.h"
#include "net/http_query.h"
#include "net/net_fixture.h"
#include "net/scripted_server.h"
#include "net/test_certificates.h"

namespace qvant::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A server with TLS, whose authority is the one in the store that the process was given.
class SecureQuery : public NetTest {
protected:
    SecureQuery() { setenv("SSL_CERT_FILE", m_folder.Write("store.pem", m_authority.GetPem()).c_str(), 1); }
    ~SecureQuery() override { unsetenv("SSL_CERT_FILE"); }

    void Serve(ContextPointer pContext, CScriptedServer::Answer answer) {
        m_pServer.reset();
        m_pContext = std::move(pContext);
        m_pServer = CScriptedServer::Answering(std::move(answer), m_pContext.get());
    }
    void Serve(ContextPointer pContext) {
        Serve(std::move(pContext), [](const std::string&) { return MakeReply("secret"); });
    }
    Text Url(TextView strObject = u"/") const { return m_pServer->GetUrl(strObject, u"https"); }

    CAuthority m_authority;
    ContextPointer m_pContext;
    std::unique_ptr<CScriptedServer> m_pServer;
};

TEST_F(SecureQuery, ReadsFromAServerWithAGoodCertificate) {
    Serve(m_authority.MakeServer({}));
    const Fetched fetched = Fetch(Url());
    EXPECT_EQ(fetched.strError, u"untouched");
    EXPECT_EQ(fetched.GetContent(), "secret");
    EXPECT_EQ(fetched.nLength, 7u);
}

TEST_F(SecureQuery, TakesAnErrorPageForContent) {
    Serve(m_authority.MakeServer({}), [](const std::string&) { return MakeReply("lost", "404 Not Found"); });
    const Fetched fetched = Fetch(Url());
    EXPECT_EQ(fetched.GetContent(), "lost");
    EXPECT_EQ(fetched.strError, u"untouched");
}

TEST_F(SecureQuery, DoesNotCareForARefreshHeader) {
    Serve(m_authority.MakeServer({}), [](const std::string&) { return MakeReply("now", "200 OK", "Refresh: 0\r\n"); });
    EXPECT_EQ(Fetch(Url()).GetContent(), "now");
    EXPECT_EQ(m_pServer->GetRequests().size(), 1u);
}

TEST_F(SecureQuery, NeverSendsCookies) {
    Serve(m_authority.MakeServer({}),
          [](const std::string&) { return MakeReply("x", "200 OK", "Set-Cookie: safe=1\r\n"); });
    Fetch(Url(), true);
    Fetch(Url(), true);
    EXPECT_THAT(m_pServer->GetRequests().at(1), Not(HasSubstr("Cookie")));
    EXPECT_THAT(m_pServer->GetRequests().at(1), HasSubstr("\r\nAccept-Encoding:gzip,deflate\r\n"));
}

TEST_F(SecureQuery, LeavesTheUrlsCredentialsAside) {
    Serve(m_authority.MakeServer({}));
    Fetch(Format(u"https://joe:secret@127.0.0.1:%d/x?y=1", m_pServer->GetPort()));
    EXPECT_THAT(m_pServer->GetRequests().at(0), HasSubstr("GET /x?y=1 HTTP/1.1"));
    EXPECT_THAT(m_pServer->GetRequests().at(0), Not(HasSubstr("Authorization")));
}

TEST_F(SecureQuery, IsTakenForAnAddressThatOnlyItsQueryNames) {
    Serve(m_authority.MakeServer({}));
    const Text strUrl = m_pServer->GetUrl(u"/redirect?to=https://elsewhere/", u"http");
    EXPECT_EQ(Fetch(strUrl).GetContent(), "secret");
}

TEST_F(SecureQuery, IsNotTakenForCapitals) {
    Serve(m_authority.MakeServer({}), [](const std::string&) { return MakeReply("lost", "404 Not Found"); });
    EXPECT_EQ(Fetch(m_pServer->GetUrl(u"/", u"HTTPS")).strError, u"Http STATUS_CODE Fail(404)");
}

TEST_F(SecureQuery, ShowsARefusedConnectionWhenTheRequestIsSent) {
    const Text strUrl = Format(u"https://127.0.0.1:%d/", FindFreePort());
    EXPECT_EQ(Fetch(strUrl).strError, u"HttpSendRequest Fail, Error : 12029");
}

TEST_F(SecureQuery, TellsABrokenBodyByItsOwnName) {
    m_pContext = m_authority.MakeServer({});
    CScriptedServer server(
        [](CPeer& peer) {
            peer.ReadRequest();
            peer.Write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
        },
        m_pContext.get());
    const std::string strError = Narrow(Fetch(server.GetUrl(u"/", u"https")).strError);
    EXPECT_THAT(strError, HasSubstr("Info : SSL InternetReadFile Fail, Error : 12030, pData="));
    EXPECT_THAT(strError, HasSubstr("nDataLen=3, bSuccessed=0"));
}

TEST_F(SecureQuery, AppliesNoTimeOut) {
    Serve(m_authority.MakeServer({}));
    // A millisecond would never do for the handshake if it counted.
    EXPECT_EQ(Fetch(Url(), false, {}, 1).GetContent(), "secret");
}

TEST_F(SecureQuery, DecodesAGzipReply) {
    const std::string strZipped = Gzip(m_folder, "unpacked");
    Serve(m_authority.MakeServer({}), [&](const std::string&) { return MakeReply(strZipped); });
    EXPECT_EQ(Fetch(Url(), true).GetContent(), "unpacked");
    EXPECT_EQ(Fetch(Url(), false).GetContent(), strZipped);
}

// --- certificates ---

TEST_F(SecureQuery, ForgivesACertificateThatHasExpired) {
    Serve(m_authority.MakeServer({.nNotBefore = -7200, .nNotAfter = -3600}));
    EXPECT_EQ(Fetch(Url()).GetContent(), "secret");
}

TEST_F(SecureQuery, ForgivesACertificateThatIsNotYetValid) {
    Serve(m_authority.MakeServer({.nNotBefore = 3600, .nNotAfter = 7200}));
    EXPECT_EQ(Fetch(Url()).GetContent(), "secret");
}

TEST_F(SecureQuery, RefusesACertificateOfAnotherName) {
    Serve(m_authority.MakeServer({.strAlternativeName = "DNS:elsewhere.example"}));
    EXPECT_EQ(Fetch(Url()).strError, u"HttpSendRequest Fail, Error : 12038");
}

TEST_F(SecureQuery, RefusesAnExpiredCertificateOfAnotherName) {
    Serve(m_authority.MakeServer(
        {.strAlternativeName = "DNS:elsewhere.example", .nNotBefore = -7200, .nNotAfter = -3600}));
    EXPECT_EQ(Fetch(Url()).strError, u"HttpSendRequest Fail, Error : 12038");
}

TEST_F(SecureQuery, RefusesASelfSignedCertificate) {
    Serve(MakeSelfSignedServer({}));
    EXPECT_EQ(Fetch(Url()).strError, u"HttpSendRequest Fail, Error : 12045");
}

TEST_F(SecureQuery, RefusesACertificateOfAnUnknownAuthority) {
    Serve(CAuthority().MakeServer({}));
    EXPECT_EQ(Fetch(Url()).strError, u"HttpSendRequest Fail, Error : 12045");
}

TEST_F(SecureQuery, RefusesAnExpiredCertificateOfAnUnknownAuthority) {
    Serve(CAuthority().MakeServer({.nNotBefore = -7200, .nNotAfter = -3600}));
    EXPECT_EQ(Fetch(Url()).strError, u"HttpSendRequest Fail, Error : 12045");
}

TEST_F(SecureQuery, RefusesAnExpiredSelfSignedCertificate) {
    Serve(MakeSelfSignedServer({.nNotBefore = -7200, .nNotAfter = -3600}));
    EXPECT_EQ(Fetch(Url()).strError, u"HttpSendRequest Fail, Error : 12045");
}

TEST_F(SecureQuery, ForgivesAnAuthorityThatHasExpired) {
    const CAuthority old({.nNotBefore = -7200, .nNotAfter = -3600});
    setenv("SSL_CERT_FILE", m_folder.Write("old.pem", old.GetPem()).c_str(), 1);
    Serve(old.MakeServer({}));
    EXPECT_EQ(Fetch(Url()).GetContent(), "secret");
}

TEST_F(SecureQuery, RefusesACertificateThatWasChangedBehindItsSignature) {
    Serve(m_authority.MakeServer({.bChangedAfter = true}));
    EXPECT_THAT(Narrow(Fetch(Url()).strError), StartsWith("HttpSendRequest Fail, Error : 120"));
}

TEST_F(SecureQuery, RefusesAnExpiredCertificateThatWasChangedBehindItsSignature) {
    Serve(m_authority.MakeServer({.nNotBefore = -7200, .nNotAfter = -3600, .bChangedAfter = true}));
    EXPECT_THAT(Narrow(Fetch(Url()).strError), StartsWith("HttpSendRequest Fail, Error : 120"));
}

TEST_F(SecureQuery, RefusesACertificateThatIsForSomethingElse) {
    for (const char* pszUse : {"clientAuth", "codeSigning", "emailProtection"}) {
        Serve(m_authority.MakeServer({.strUse = pszUse}));
        EXPECT_THAT(Narrow(Fetch(Url()).strError), StartsWith("HttpSendRequest Fail, Error : 120")) << pszUse;
    }
    Serve(m_authority.MakeServer({.strUse = "serverAuth"}));
    EXPECT_EQ(Fetch(Url()).GetContent(), "secret");
}

TEST_F(SecureQuery, RefusesACertificateThatAServerSigned) {
    Serve(m_authority.MakeServerOfAServer());
    EXPECT_THAT(Narrow(Fetch(Url()).strError), StartsWith("HttpSendRequest Fail, Error : 120"));
}

TEST_F(SecureQuery, RefusesAServerThatSpeaksNoTls) {
    CScriptedServer server([](CPeer& peer) {
        peer.Write("HTTP/1.1 400 Bad Request\r\n\r\n");
        peer.WaitForClose();
    });
    EXPECT_EQ(Fetch(server.GetUrl(u"/", u"https")).strError, u"HttpSendRequest Fail, Error : 12157");
}

}  // namespace
}  // namespace qvant::test
