#pragma once
// Error kinds that reach the user. Each carries the exact text shown to the
// user (UTF-8 in what()); typeName() names the kind for diagnostics.
#include <QString>
#include <stdexcept>

namespace qn {

class Error : public std::runtime_error {
public:
    explicit Error(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
    virtual const char *typeName() const { return "Error"; }
};

// A digit text, hex frame or number that does not convert.
class ConversionError : public Error {
public:
    using Error::Error;
    const char *typeName() const override { return "ConversionError"; }
};

// A file that exists but cannot be opened, read, decoded or written.
class FileError : public Error {
public:
    using Error::Error;
    const char *typeName() const override { return "FileError"; }
};

// A place in a list or file that does not exist (too few data lines, say).
class IndexError : public Error {
public:
    using Error::Error;
    const char *typeName() const override { return "IndexError"; }
};

// The serial link: no box, the platform's port errors, a cancel by the user.
class LinkError : public Error {
public:
    using Error::Error;
    const char *typeName() const override { return "LinkError"; }
};

// The cipher refused a key or block.
class CipherError : public Error {
public:
    using Error::Error;
    const char *typeName() const override { return "CipherError"; }
};

} // namespace qn
