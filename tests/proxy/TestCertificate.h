#pragma once

#include <string>

namespace nolari::test {

// Writes a fresh self-signed certificate for 127.0.0.1 and its private key as PEM files into
// `directory`; returns their paths (certificate, key).
std::pair<std::string, std::string> writeSelfSignedCertificate(const std::string& directory);

} // namespace nolari::test
