// Test key pairs and signed banner sets, made with the openssl program and banner_sign.
#pragma once

#include <string>
#include <vector>

#include "encoder/banner/BannerData.h"

// Runs a shell command line; returns its exit status (-1 when it could not run).
int RunCommand(const std::string& command);
// Single-quotes a text for the shell.
std::string Quote(const std::string& text);
// Standard output of a command line (empty on failure).
std::string CommandOutput(const std::string& command);

struct TestKeyPair {
    std::string PrivateKeyFile;
    TBannerKey Public;
};

// A fresh 1024-bit key pair in folder (the private key as PEM, the public half as key texts).
TestKeyPair MakeTestKeyPair(const std::string& folder, const std::string& name = "key.pem");

// Signs folder/banner_en.dat listing names; false when banner_sign failed.
bool SignBannerSet(const TestKeyPair& key, const std::string& folder,
                   const std::vector<std::string>& names);
// Signs an arbitrary payload into outFile.
bool SignRawPayload(const TestKeyPair& key, const std::string& payload, const std::string& outFile);
