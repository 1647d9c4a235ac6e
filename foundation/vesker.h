#pragma once

// The exports of the logging, numbering and password library (libVesker.so). Texts cross the entries as GBK,
// zero-terminated; times as day counts since 1899-12-30 (daycount.h). No entry throws.

#include <cstdint>

namespace vdb {
class Connection;
}

extern "C" {
// Appends one SysLog row on the host's connection, for the host's logged-in user. Errors are swallowed.
using SaveLogFn = void (*)(const char *module, const char *operation, const char *detail, double operateTime);
// The Autoid the next row inserted into the table receives; 0 for a table that is not one of the database's.
using GetNextidFn = std::int32_t (*)(vdb::Connection *connection, const char *tableName);
// The stored form of a password: a salted Argon2id hash (ASCII). Empty text when hashing failed. The result stays
// valid until the next call on the same thread.
using EncryptPWFn = const char *(*)(const char *password);
// A hash cannot be turned back into the password: always empty text.
using DecryptPWFn = const char *(*)(const char *stored);
// 1 when the password matches the stored form, else 0.
using VerifyPWFn = int (*)(const char *password, const char *stored);
}
