/*
 * Runs a real nginx for tests in a temporary folder, serving its www/ folder over HTTP and HTTPS
 * on two free loopback ports. Each certificate kind is made once per process with openssl, either
 * self-signed or signed by the tests' CA with the kind's hosts and dates. Start writes the
 * configuration, launches nginx in the foreground, and counts it as ready once the pid file holds
 * a number. It tries again with new ports when nginx exits on a port clash. Tests place files
 * under the root with WriteFile and WritePatternFile and read the logs afterwards. Paths handed to
 * openssl and nginx go through ProgramPath.
 */
#include "support/NginxServer.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "support/TestSocket.h"

namespace tvxtest {

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr auto kStartTimeout = std::chrono::seconds(10);
// Interval between checks of the pid file while waiting for nginx to start.
constexpr auto kPollStep = std::chrono::milliseconds(5);

// Two distinct ports that were free a moment ago. nginx may still lose one to
// another process before it binds; Start then tries again.
bool FreePorts(uint16_t& first, uint16_t& second) {
    // Port 0 lets the system choose, and ListenOnLoopback reports the chosen port. Both sockets
    // are held together so the two ports differ, then closed so nginx can bind them.
    const TestSocket one = ListenOnLoopback(0, first);
    const TestSocket other = ListenOnLoopback(0, second);
    CloseSocket(one);
    CloseSocket(other);
    return one != kNoSocket && other != kNoSocket;
}

// An empty error means cert and key are ready, both in ProgramPath form.
struct CertificateFiles {
    std::string cert;
    std::string key;
    std::string error;
};

// The hosts of every certificate but the wrong-host one.
const std::string kLoopbackNames = "subjectAltName=DNS:localhost,IP:127.0.0.1";

// Makes one certificate kind in dir; an EC key keeps the openssl runs short.
// The files' names are the programs' (openssl, nginx): ProgramPath form.
CertificateFiles MakeCertificate(NginxServer::Certificate kind, const std::string& dir) {
    using Kind = NginxServer::Certificate;
    CertificateFiles files;
    const std::string programDir = ProgramPath(dir);
    // An empty ProgramPath means the folder cannot be named to openssl, so nothing is made.
    if (programDir.empty()) {
        files.error = "no path for openssl to " + dir;
        return files;
    }
    files.cert = programDir + "cert.pem";
    files.key = programDir + "key.pem";
    // The log stays in the test's own form, because ReadFile here reads it.
    const std::string log = dir + "openssl.log";
    const std::string openssl = "/usr/bin/openssl";
    const std::vector<std::string> newKey = {
        "-newkey", "ec",      "-pkeyopt", "ec_paramgen_curve:prime256v1",
        "-nodes",  "-keyout", files.key};
    // After the first failure later runs are skipped, so the error names the step that failed;
    // args[1] is the openssl subcommand.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), openssl);
        if (files.error.empty() && RunProgram(args, log) != 0)
            files.error = "openssl " + args[1] + " failed: " + ReadFile(log);
    };
    // Key and self-signed certificate come from one "req -x509" run, holding the loopback names.
    if (kind == Kind::kSelfSigned) {
        std::vector<std::string> args = {"req", "-x509"};
        args.insert(args.end(), newKey.begin(), newKey.end());
        args.insert(args.end(), {"-out", files.cert, "-days", "30", "-subj", "/CN=localhost",
                                 "-addext", kLoopbackNames});
        run(args);
        return files;
    }
    // A request, then the tests' CA signs it with the kind's hosts and dates.
    const std::string request = programDir + "request.csr";
    const std::string extensions = dir + "extensions.cnf";
    std::vector<std::string> args = {"req", "-new"};
    args.insert(args.end(), newKey.begin(), newKey.end());
    args.insert(args.end(), {"-out", request, "-subj", "/CN=localhost"});
    run(args);
    // A wrong-host certificate names other hosts, so it is signed by the CA yet matches neither
    // localhost nor 127.0.0.1.
    if (!tvxtest::WriteFile(extensions, kind == Kind::kWrongHost
                                            ? "subjectAltName=DNS:other.example,IP:192.0.2.1\n"
                                            : kLoopbackNames + "\n"))
        files.error = "cannot write " + extensions;
    // A negative validity ends the certificate a day before it begins: it has
    // expired the moment it exists.
    run({"x509", "-req", "-in", request, "-CA", TVX_TEST_CA_CERT, "-CAkey", TVX_TEST_CA_KEY,
         "-set_serial", std::to_string(1000 + static_cast<int>(kind)), "-days",
         kind == Kind::kExpired ? "-1" : "30", "-extfile", programDir + "extensions.cnf", "-out", files.cert});
    return files;
}

// Each kind of certificate, made once per process.
const CertificateFiles& CertificateOf(NginxServer::Certificate kind) {
    // Indexes the arrays by the enum's value, so every Certificate value must be below this.
    constexpr size_t kKinds = 4;
    // One flag per kind, so concurrent first calls make each kind once and other kinds are not
    // blocked.
    static std::once_flag once[kKinds];
    // The folders live until the process ends, so the certificate files stay in place for every
    // later server.
    static std::unique_ptr<TempDir> dirs[kKinds];
    static CertificateFiles files[kKinds];
    const size_t index = static_cast<size_t>(kind);
    std::call_once(once[index], [index, kind] {
        dirs[index] = std::make_unique<TempDir>("tvx-cert-");
        files[index] = MakeCertificate(kind, dirs[index]->Path());
    });
    return files[index];
}

// Both server blocks share the same root and serverConfig and differ only in port and TLS. daemon
// and master_process off keep nginx as the one foreground process that ServerProcess started and
// stops. Every log, pid and temporary path lies under base, so base and root must end in "/".
std::string Configuration(const std::string& base, const std::string& root, uint16_t httpPort,
                          uint16_t httpsPort, const CertificateFiles& certificate,
                          const std::string& serverConfig) {
    const std::string server = "        root " + root +
                               ";\n"
                               "        server_tokens off;\n" +
                               serverConfig + "\n";
    return "daemon off;\n"
           "master_process off;\n"
           "worker_processes 1;\n"
           "pid " +
           base + "nginx.pid;\n" + "error_log " + base +
           "error.log info;\n"
           "events { worker_connections 512; }\n"
           "http {\n"
           "    access_log " +
           base +
           "access.log;\n"
           "    client_body_temp_path " +
           base + "tmp/body;\n" + "    proxy_temp_path " + base + "tmp/proxy;\n" +
           "    fastcgi_temp_path " + base + "tmp/fastcgi;\n" + "    uwsgi_temp_path " + base +
           "tmp/uwsgi;\n" + "    scgi_temp_path " + base +
           "tmp/scgi;\n"
           "    types { text/plain txt; application/zip zip; application/xml xml; }\n"
           "    default_type application/octet-stream;\n"
           "    sendfile on;\n"
           "    keepalive_timeout 10;\n"
           "    server {\n"
           "        listen 127.0.0.1:" +
           std::to_string(httpPort) + ";\n" + server +
           "    }\n"
           "    server {\n"
           "        listen 127.0.0.1:" +
           std::to_string(httpsPort) +
           " ssl;\n"
           "        ssl_certificate " +
           certificate.cert +
           ";\n"
           "        ssl_certificate_key " +
           certificate.key + ";\n" + server +
           "    }\n"
           "}\n";
}

}  // namespace

NginxServer::NginxServer() : NginxServer(Options{}) {}

// When the folders cannot be made, error_ is set and Start is never called; tmp must exist for the
// temporary paths in the configuration.
NginxServer::NginxServer(Options options) {
    dir_ = std::make_unique<TempDir>("tvx-nginx-");
    root_ = dir_->Path() + "www/";
    if (dir_->Path().empty() || !MakeDirs(root_) || !MakeDirs(dir_->Path() + "tmp")) {
        error_ = "cannot create the server's folders";
        return;
    }
    Start(options);
}

NginxServer::~NginxServer() {
    Stop();
}

bool NginxServer::Start(const Options& options) {
    // The first server of each kind in the process pays for the openssl runs; later ones reuse the
    // files.
    const CertificateFiles& certificate = CertificateOf(options.certificate);
    if (!certificate.error.empty()) {
        error_ = certificate.error;
        return false;
    }
    const std::string base = dir_->Path();
    // nginx names its files the way a Linux program does.
    const std::string programBase = ProgramPath(base);
    if (programBase.empty()) {
        error_ = "no path for nginx to " + base;
        return false;
    }
    // Each pass picks new ports. Only an exit whose logs name "Address already in use" leads to
    // another pass, at most five in all.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!FreePorts(httpPort_, httpsPort_)) {
            error_ = "no free loopback port";
            return false;
        }
        const std::string conf = base + "nginx.conf";
        // The old pid file is removed so a number left by the last attempt does not count as a
        // start. The old error log is removed so the message shows only this attempt.
        std::filesystem::remove(base + "nginx.pid");
        std::filesystem::remove(base + "error.log");
        if (!tvxtest::WriteFile(conf, Configuration(programBase, ProgramPath(root_), httpPort_,
                                                    httpsPort_, certificate,
                                                    options.serverConfig))) {
            error_ = "cannot write " + conf;
            return false;
        }
        auto process = std::make_unique<ServerProcess>();
        // -p sets the prefix, -c the configuration, and -e the error log, so errors raised before
        // the configuration is read land in the same file.
        if (!process->Start({kNginx, "-p", programBase, "-c", programBase + "nginx.conf", "-e",
                             programBase + "error.log"},
                            base + "stderr.log")) {
            error_ = "cannot start nginx";
            return false;
        }
        // nginx writes its pid file once its sockets listen.
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        bool exited = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (process->Exited()) {
                exited = true;
                break;
            }
            // strtol of an empty or half-written file gives 0, so only a positive pid counts as
            // listening.
            if (std::strtol(ReadFile(base + "nginx.pid").c_str(), nullptr, 10) > 0) {
                process_ = std::move(process);
                error_.clear();
                return true;
            }
            std::this_thread::sleep_for(kPollStep);
        }
        // Still running at the deadline: it is stopped and the start fails without a retry.
        if (!exited) {
            process->Stop();
            error_ = "nginx did not start in time: " + ErrorLog();
            return false;
        }
        // The stderr log is added because nginx may write there before its error log is open.
        error_ = "nginx exited: " + ErrorLog() + ReadFile(base + "stderr.log");
        if (error_.find("Address already in use") == std::string::npos)
            return false;
    }
    // Reached after five port clashes; error_ keeps the last exit's text.
    return false;
}

// After the first call process_ is empty, so a second call, such as the destructor's, does
// nothing.
void NginxServer::Stop() {
    if (process_)
        process_->Stop();
    process_.reset();
}

// The path is appended as given, so it should begin with "/".
std::string NginxServer::HttpUrl(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(httpPort_) + std::string(path);
}

std::string NginxServer::HttpsUrl(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(httpsPort_) + std::string(path);
}

// Leading slashes are dropped, so "/a/b.zip" and "a/b.zip" both give root_ + "a/b.zip".
std::string NginxServer::PathOf(std::string_view relativePath) const {
    while (!relativePath.empty() && relativePath.front() == '/')
        relativePath.remove_prefix(1);
    return root_ + std::string(relativePath);
}

bool NginxServer::WriteFile(std::string_view relativePath, std::string_view content) const {
    const std::string path = PathOf(relativePath);
    // Missing parent folders are made first; the result comes only from the stream's state after
    // writing.
    MakeDirs(std::filesystem::path(path).parent_path().string());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return static_cast<bool>(out);
}

// The same seed and size always give the same bytes, so a test can regenerate what it expects to
// download. The bytes are written in blocks of 1 MiB.
bool NginxServer::WritePatternFile(std::string_view relativePath, uint64_t size,
                                   uint32_t seed) const {
    const std::string path = PathOf(relativePath);
    MakeDirs(std::filesystem::path(path).parent_path().string());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    uint64_t state = 0x9E3779B97F4A7C15ull ^ seed;
    std::vector<char> block(1 << 20);
    for (uint64_t left = size; left > 0 && out;) {
        const size_t count = left < block.size() ? static_cast<size_t>(left) : block.size();
        // Each step fills up to eight bytes, low byte first, from one generator value; size 10
        // gives one full step and then two bytes of the next value.
        for (size_t i = 0; i < count; i += 8) {
            // xorshift64*: fast, and different at every offset
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            const uint64_t value = state * 0x2545F4914F6CDD1Dull;
            for (size_t b = 0; b < 8 && i + b < count; ++b)
                block[i + b] = static_cast<char>(value >> (8 * b));
        }
        // The generator state carries over between blocks, so a byte depends only on the seed and
        // its offset.
        out.write(block.data(), static_cast<std::streamsize>(count));
        left -= count;
    }
    return static_cast<bool>(out);
}

// Read from the test-side base, the same folder nginx writes in ProgramPath form.
std::string NginxServer::ErrorLog() const {
    return ReadFile(dir_->Path() + "error.log");
}

std::string NginxServer::AccessLog() const {
    return ReadFile(dir_->Path() + "access.log");
}

}  // namespace tvxtest
