/*
 * Returns the standard reason phrase for the status codes the fakes use and a generic word for any
 * other code, so a status line is always well formed.
 */
#pragma once

#include <QByteArray>

namespace nolari::test {

// The reason phrase the loopback fakes put after a status code in their HTTP answers.
inline QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 529:
        return "Overloaded";
    default:
        // For example, 418 yields "Status".
        return "Status";
    }
}

} // namespace nolari::test
