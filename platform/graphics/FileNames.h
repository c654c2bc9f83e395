// File names as the system has them. A Linux file name is bytes, mostly but not always
// UTF-8; Qt's own conversions (QFile::encodeName, QFileInfo, QUrl::toLocalFile) put U+FFFD
// in place of the bytes that are not, and the file is lost. Every name that comes from the
// system (the command line, a drop, a file dialog, the current folder) is read with
// FileNameFromBytes, and every name that goes to it with FileNameBytes, so that it names
// the same file both ways.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

class QUrl;

// UTF-8 decoded, with each byte that is not part of a valid sequence kept as the lone
// surrogate U+DC00 + byte (U+DC80 to U+DCFF), as Python's "surrogateescape" does. No valid
// UTF-8 decodes to a lone surrogate, so FileNameBytes gives back exactly these bytes.
QString FileNameFromBytes(QByteArrayView bytes);
// The bytes of a name: each kept byte as it was, the rest as UTF-8.
QByteArray FileNameBytes(QStringView name);
// The text with each kept byte written as \xHH (two lowercase hex digits), for messages:
// "bad\xff\xfebytes.bmp". Text without such bytes comes back as it is.
QString PrintableFileName(const QString& text);

// The file a local file URL names: the bytes its path encodes, kept whole, and a host
// written as "//host" in front, as QUrl::toLocalFile does.
QString FileNameOfUrl(const QUrl& url);
// The name made absolute from the current folder and cleaned of "." and ".." parts, as
// QFileInfo::absoluteFilePath makes it; an empty name stays empty.
QString AbsoluteFileName(const QString& name);
// The file a symbolic link leads to, by its canonical name; empty when the name is no link
// or leads to nothing.
QString LinkedFile(const QString& name);
// A regular file, or a link to one.
bool IsRegularFile(const QString& name);
// A folder, or a link to one.
bool IsFolder(const QString& name);
// Qt's file dialogs list folders through QFile::decodeName, so a name one returns has U+FFFD
// in place of the bytes that are not UTF-8 and may name no file. Each part of the name that
// names nothing is matched to the one entry of its folder that decodes to it that way; a
// part that matches none, or more than one, stays as it is.
QString FileNameFromDialog(const QString& name);
