#pragma once

// The real link stack wired the way the main controller wires it: settings,
// CommLog into a temporary folder, CommLink, ReplyAssembler and
// RequestTransaction, with a FakeUiHost for the boxes. Log lines are also
// kept in memory (without their time stamp) for the checks.

#include "i18n/LanguageTable.h"
#include "link/CommLink.h"
#include "link/HostResolver.h"
#include "link/LinkState.h"
#include "log/CommLog.h"
#include "log/LocalWait.h"
#include "protocol/ReplyAssembler.h"
#include "protocol/RequestTransaction.h"
#include "store/Settings.h"
#include "FakeUiHost.h"
#include "FreePort.h"

#include <QTemporaryDir>
#include <QUdpSocket>
#include <utility>
#include <vector>

struct LogLine {
    QString text;
    int colour = 0;
};


struct LinkRig {
    LinkRig()
    {
        log.SetEcho([this](const QString& line, int colour) {
            const qsizetype cut = line.indexOf(QStringLiteral("]\t "));
            lines.push_back({cut < 0 ? line : line.mid(cut + 3), colour});
        });
        // Short waits keep failing cases quick; the margins stay wide.
        settings.ReplyPacket0_DelayTime = 800;
        settings.SvrCommOpenDly = 3000;
        settings.UDPIPAddress = QStringLiteral("127.0.0.1");
        settings.Main_SRC_PORT = FreeUdpPort();
    }

    // Lines logged since index from.
    std::vector<LogLine> LinesFrom(size_t from) const
    {
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end()};
    }

    bool HasLine(const QString& text, int colour) const
    {
        for (const LogLine& l : lines)
            if (l.text == text && l.colour == colour)
                return true;
        return false;
    }

    QTemporaryDir dir;
    Settings settings;
    LinkState state;
    CommLog log{dir.path(), settings};
    LanguageTable lang;
    FakeUiHost ui;
    HostResolver resolver{state, ui};
    ExchangeState exchange;
    ReplyAssembler assembler{exchange, [this](const QString& t, int c) { log.WriteLog(t, c); }};
    std::vector<std::pair<uint8_t, QByteArray>> fed;
    CommLink link{settings, state, log, lang, ui, resolver, [this](uint8_t kind, const QByteArray& bytes) {
                      fed.emplace_back(kind, bytes);
                      assembler.FeedReplyBytes(kind, bytes);
                      // The reply wait only looks at its flag when woken.
                      LocalWait::Wake();
                  }};
    RequestTransaction tx{settings, exchange, assembler, link, lang, ui};
    std::vector<LogLine> lines;
};
