#pragma once
// What the command line says on standard error: one whole line a message,
// "varnim: NAME: what", the name quoted when it holds control characters.

#include <string>
#include <system_error>

class CFileException;

std::string MessageLine(const std::string& file, const std::string& what);

// Writes MessageLine(file, what) to standard error.
void Complain(const std::string& file, const std::string& what);

// Why an open failed, in the words a user expects for the common causes.
std::string OpenFailureText(const std::error_code& why);

// What a read or write failure of an open file was.
std::string FailureText(const CFileException& failure);
