/*
 * Tests ProxyConfig::fromEnvironment without touching the process environment: each test builds a
 * map of variables, and read() turns it into the lookup that fromEnvironment calls by name. The
 * tests cover the defaults reached from a minimal map, parsing of loopback upstreams and limits,
 * refusal of bad settings with a ConfigError that names the variable at fault, and loading public
 * keys from a file. with() derives each case from kMinimal, so every case differs from an accepted
 * configuration by only one or two variables.
 */
#include "proxy/Config.h"

#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <map>

namespace nolari::proxy {
namespace {

using Env = std::map<std::string, std::string>;

// The four variables these tests treat as enough for an accepted configuration; every case copies
// it and then adds or removes variables.
const Env kMinimal = {
    {"NOLARI_PROXY_DEEPGRAM_KEY", "dg-key"},
    {"NOLARI_PROXY_ANTHROPIC_KEY", "an-key"},
    {"NOLARI_PROXY_JWT_SECRET", "secret"},
    {"NOLARI_PROXY_DATABASE_URL", "postgresql:///nolari"},
};

// An absent name gives nullptr, so a missing variable and an empty one reach fromEnvironment
// differently, and the refusal cases test both; the returned pointers stay valid because env
// outlives the call.
ProxyConfig read(const Env& env) {
    return ProxyConfig::fromEnvironment([&env](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
}

// Takes the map by value, so the caller's map is untouched and calls can nest to set two
// variables, as some refusal cases do.
Env with(Env env, const std::string& name, const std::string& value) {
    env[name] = value;
    return env;
}

TEST(ProxyConfigTest, DefaultsReachTheRealServices) {
    const auto config = read(kMinimal);
    // UpstreamUrl compares field by field: the secure flag, host, port and target.
    EXPECT_EQ(config.listenUpstream, (UpstreamUrl{true, "api.deepgram.com", "443", "/v1/listen"}));
    EXPECT_EQ(config.messagesUpstream, (UpstreamUrl{true, "api.anthropic.com", "443", "/v1/messages"}));
    EXPECT_EQ(config.port, 8080);
    EXPECT_EQ(config.allowedModel, "claude-sonnet-5");
    EXPECT_EQ(config.noteLimit, 30);
    EXPECT_EQ(config.transcriptionLimitSeconds, 7200);
    // At most 30 s, because a larger flush interval is refused below.
    EXPECT_LE(config.usageFlushInterval.count(), 30);
    EXPECT_LT(config.upstreamTimeout.count(), 60); // the application waits 60 s for an answer
}

TEST(ProxyConfigTest, ReadsLoopbackUpstreamsAndLimits) {
    Env env = kMinimal;
    // A ws or http scheme gives a non-secure upstream (false), as checked below.
    env["NOLARI_PROXY_DEEPGRAM_URL"] = "ws://127.0.0.1:4100/v1/listen";
    env["NOLARI_PROXY_ANTHROPIC_URL"] = "http://[::1]:4200";
    env["NOLARI_PROXY_PORT"] = "0";
    env["NOLARI_PROXY_USAGE_FLUSH_INTERVAL"] = "30";
    env["NOLARI_PROXY_MAX_SOCKETS_PER_USER"] = "2";
    env["NOLARI_PROXY_SOCKET_LEASE_TIME"] = "90";
    env["NOLARI_PROXY_MAX_REQUESTS_PER_USER"] = "3";
    env["NOLARI_PROXY_BODY_TIMEOUT"] = "5";
    env["NOLARI_PROXY_MAX_BODY_BYTES_IN_FLIGHT"] = "33554432";
    env["NOLARI_PROXY_DATABASE_TIMEOUT"] = "3";
    env["NOLARI_PROXY_MAX_BODY_BYTES_PER_USER"] = "8388608";
    env["NOLARI_PROXY_MIN_BODY_RATE"] = "0";
    const auto config = read(env);
    EXPECT_EQ(config.listenUpstream, (UpstreamUrl{false, "127.0.0.1", "4100", "/v1/listen"}));
    // A URL with no path gets the target "/", and the IPv6 host is kept without brackets;
    // hostHeader() puts them back along with the port.
    EXPECT_EQ(config.messagesUpstream, (UpstreamUrl{false, "::1", "4200", "/"}));
    EXPECT_EQ(config.messagesUpstream.hostHeader(), "[::1]:4200");
    EXPECT_EQ(config.port, 0);
    EXPECT_EQ(config.usageFlushInterval.count(), 30);
    EXPECT_EQ(config.maxSocketsPerUser, 2);
    EXPECT_EQ(config.socketLeaseTime, std::chrono::seconds(90));
    EXPECT_EQ(config.maxRequestsPerUser, 3);
    EXPECT_EQ(config.bodyTimeout, std::chrono::seconds(5));
    // 33554432 is 32 × 1024 × 1024, and 8388608 below is 8 × 1024 × 1024.
    EXPECT_EQ(config.maxBodyBytesInFlight, 32u * 1024 * 1024);
    EXPECT_EQ(config.databaseTimeout, std::chrono::seconds(3));
    EXPECT_EQ(config.maxBodyBytesPerUser, 8u * 1024 * 1024);
    EXPECT_EQ(config.minBodyBytesPerSecond, 0u);
    // One user's share is two whole bodies unless told, and never more than the budget.
    EXPECT_EQ(read(kMinimal).maxBodyBytesPerUser, 2 * read(kMinimal).maxBodyBytes);
    // With a budget of 3000000 and no share given, the share is capped at the budget itself.
    EXPECT_EQ(read(with(kMinimal, "NOLARI_PROXY_MAX_BODY_BYTES_IN_FLIGHT", "3000000")).maxBodyBytesPerUser,
              3000000u);
}

TEST(ProxyConfigTest, RefusesAnIncompleteOrUnsafeConfigurationNamingTheVariable) {
    Env noAuth = kMinimal;
    noAuth.erase("NOLARI_PROXY_JWT_SECRET");
    Env noKey = kMinimal;
    noKey.erase("NOLARI_PROXY_ANTHROPIC_KEY");
    // Each case is a trace name, the environment to read and the variable the error message must
    // mention.
    const std::vector<std::tuple<const char*, Env, const char*>> cases = {
        {"no token key", noAuth, "NOLARI_PROXY_JWT_SECRET"},
        {"no service key", noKey, "NOLARI_PROXY_ANTHROPIC_KEY"},
        {"an empty service key", with(kMinimal, "NOLARI_PROXY_DEEPGRAM_KEY", ""),
         "NOLARI_PROXY_DEEPGRAM_KEY"},
        {"a flush interval past 30 s", with(kMinimal, "NOLARI_PROXY_USAGE_FLUSH_INTERVAL", "31"),
         "NOLARI_PROXY_USAGE_FLUSH_INTERVAL"},
        {"a port that is not a number", with(kMinimal, "NOLARI_PROXY_PORT", "80a"), "NOLARI_PROXY_PORT"},
        {"an upstream time-out the application does not wait for",
         with(kMinimal, "NOLARI_PROXY_UPSTREAM_TIMEOUT", "60"), "NOLARI_PROXY_UPSTREAM_TIMEOUT"},
        {"an upstream of another scheme", with(kMinimal, "NOLARI_PROXY_ANTHROPIC_URL", "ftp://x/"),
         "NOLARI_PROXY_ANTHROPIC_URL"},
        {"an upstream with credentials", with(kMinimal, "NOLARI_PROXY_ANTHROPIC_URL", "https://u:p@x/"),
         "NOLARI_PROXY_ANTHROPIC_URL"},
        {"a live-listen upstream with a query",
         with(kMinimal, "NOLARI_PROXY_DEEPGRAM_URL", "wss://x/v1/listen?model=y"),
         "NOLARI_PROXY_DEEPGRAM_URL"},
        {"a certificate without its key", with(kMinimal, "NOLARI_PROXY_TLS_CERT", "/etc/cert.pem"),
         "NOLARI_PROXY_TLS_KEY"},
        {"a socket lease that a flush may not renew in time",
         with(with(kMinimal, "NOLARI_PROXY_USAGE_FLUSH_INTERVAL", "15"), "NOLARI_PROXY_SOCKET_LEASE_TIME",
              "30"),
         "NOLARI_PROXY_SOCKET_LEASE_TIME"},
        {"a body budget below one body", with(kMinimal, "NOLARI_PROXY_MAX_BODY_BYTES_IN_FLIGHT", "1000"),
         "NOLARI_PROXY_MAX_BODY_BYTES_IN_FLIGHT"},
        {"a user's share above the budget",
         with(with(kMinimal, "NOLARI_PROXY_MAX_BODY_BYTES_IN_FLIGHT", "4194304"),
              "NOLARI_PROXY_MAX_BODY_BYTES_PER_USER", "4194305"),
         "NOLARI_PROXY_MAX_BODY_BYTES_PER_USER"},
        {"a user's share below one body", with(kMinimal, "NOLARI_PROXY_MAX_BODY_BYTES_PER_USER", "1000"),
         "NOLARI_PROXY_MAX_BODY_BYTES_PER_USER"},
        {"a database time-out the application would not wait for",
         with(kMinimal, "NOLARI_PROXY_DATABASE_TIMEOUT", "60"), "NOLARI_PROXY_DATABASE_TIMEOUT"},
        {"an unreadable key file",
         with(kMinimal, "NOLARI_PROXY_JWT_PUBLIC_KEYS_FILE", "/nonexistent/keys.pem"),
         "NOLARI_PROXY_JWT_PUBLIC_KEYS_FILE"},
    };
    // A read that returns counts as a failure, and any exception other than ConfigError escapes
    // and fails the test.
    for (const auto& [name, env, variable] : cases) {
        SCOPED_TRACE(name);
        try {
            read(env);
            ADD_FAILURE() << "accepted";
        } catch (const ConfigError& error) {
            // Only checks that the variable's name appears somewhere in the message; the
            // certificate case expects the missing key variable, not the one that was set.
            EXPECT_NE(std::string(error.what()).find(variable), std::string::npos) << error.what();
        }
    }
}

TEST(ProxyConfigTest, ReadsThePublicKeysFromTheirFile) {
    // The file lives until the test ends, so fromEnvironment can still read it by name after
    // close().
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("-----BEGIN PUBLIC KEY-----\n...\n");
    file.close();
    Env env = kMinimal;
    // With the shared secret removed, the key file is the only source of keys; its contents come
    // back verbatim.
    env.erase("NOLARI_PROXY_JWT_SECRET");
    env["NOLARI_PROXY_JWT_PUBLIC_KEYS_FILE"] = file.fileName().toStdString();
    EXPECT_EQ(read(env).jwtPublicKeys, "-----BEGIN PUBLIC KEY-----\n...\n");
}

} // namespace
} // namespace nolari::proxy
