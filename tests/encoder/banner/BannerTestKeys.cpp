/*
 * Builds the key material and signed files the banner tests need by running the openssl program
 * and the banner_sign tool through the shell. A key pair starts as a PEM file written by openssl,
 * from which the modulus is read back as hex text; the signing helpers then hand that file to
 * banner_sign and judge success by its exit status.
 */
#include "BannerTestKeys.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>

int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    // A shell that cannot find the program still exits normally, with 127, so -1 is left for a
    // failed std::system call or a death by signal.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so it closes the text, adds an
    // escaped quote and reopens: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), got);
    pclose(pipe);
    return out;
}

TestKeyPair MakeTestKeyPair(const std::string& folder, const std::string& name) {
    TestKeyPair key;
    key.PrivateKeyFile = folder + "/" + name;
    RunCommand("openssl genrsa -out " + Quote(key.PrivateKeyFile) + " 1024 2>/dev/null");
    std::string modulus =
        CommandOutput("openssl rsa -in " + Quote(key.PrivateKeyFile) + " -noout -modulus 2>/dev/null");
    // openssl prints the word Modulus, an equals sign and the hex digits, so the bare number
    // starts after the sign.
    const size_t eq = modulus.find('=');
    if (eq != std::string::npos) modulus = modulus.substr(eq + 1);
    while (!modulus.empty() && (modulus.back() == '\n' || modulus.back() == '\r')) modulus.pop_back();
    // A 1024-bit modulus has 256 hex digits; the exponent is padded with 250 zeros to the same
    // width.
    key.Public.Modulus = modulus;
    // openssl genrsa always uses the public exponent 65537.
    key.Public.Exponent = std::string(256 - 6, '0') + "010001";
    return key;
}

bool SignBannerSet(const TestKeyPair& key, const std::string& folder,
                   const std::vector<std::string>& names) {
    std::string command = Quote(std::string(VR_BIN_DIR) + "/banner_sign");
    for (const std::string& word : {std::string("sign"), Quote(key.PrivateKeyFile), Quote(folder),
                                    Quote(folder + "/banner_en.dat")})
        command.append(" ").append(word);
    for (const std::string& n : names) command.append(" ").append(Quote(n));
    return RunCommand(command) == 0;
}

bool SignRawPayload(const TestKeyPair& key, const std::string& payload, const std::string& outFile) {
    const std::string payloadFile = outFile + ".payload";
    {
        // The inner scope closes the stream, which flushes the payload to disk before banner_sign
        // reads it.
        std::ofstream out(payloadFile, std::ios::binary);
        out.write(payload.data(), static_cast<std::streamsize>(payload.size()));
    }
    return RunCommand(Quote(std::string(VR_BIN_DIR) + "/banner_sign") + " raw " + Quote(key.PrivateKeyFile) + " " +
                      Quote(payloadFile) + " " + Quote(outFile)) == 0;
}
