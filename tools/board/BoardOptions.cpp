/*
 * Turns the command-line words into a BoardOptions in a single left-to-right pass, and holds the
 * help text. Values go through small parsers for decimal numbers and hex bytes that report only
 * success or failure; ParseOptions words the message and stops at the first problem. Links pile up
 * in the order given, while repeating any other option that takes a value replaces the earlier
 * one. Nothing is opened here, so a port or device that parses may still fail later.
 */
#include "BoardOptions.h"

namespace board {
namespace {

// Both bounds are inclusive. Text that is empty, not decimal or too large for an int fails through
// ok, and value is written only on success, so a rejected number leaves the caller's setting as it
// was.
bool ParseNumber(const QString& text, int min, int max, int& value)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok || v < min || v > max)
        return false;
    value = v;
    return true;
}

// Accepts "0615", "06 15" and "06:15"; an empty text is an empty payload.
std::optional<QByteArray> ParseHex(QString text)
{
    // Separators go first, so the length check below counts digits alone: "06 15" becomes "0615",
    // four characters and two bytes.
    text.remove(QLatin1Char(' ')).remove(QLatin1Char(':'));
    if (text.size() % 2 != 0)
        return std::nullopt;
    for (QChar c : text) {
        // QByteArray::fromHex skips characters that are not hex digits instead of failing, so text
        // such as "0g" has to be refused here.
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return std::nullopt;
    }
    return QByteArray::fromHex(text.toLatin1());
}

}  // namespace

QString UsageText()
{
    // The text contains a bare "year%100", so it must be output as plain data, as main does with
    // fputs; a printf format or QString::arg would take the percent sign as a placeholder.
    return QStringLiteral(
        "Usage: orve-board [links] [faults] [options]\n"
        "\n"
        "Stand-in ORVE display controller: answers the simulator's request frames\n"
        "over TCP, UDP or a serial line, and prints every request it decodes.\n"
        "\n"
        "Links (any combination, at least one):\n"
        "  --tcp PORT          listen for TCP connections on ADDR:PORT (0 picks a free port);\n"
        "                      connections are served one after another or side by side\n"
        "  --udp PORT          bind ADDR:PORT (0 picks one); replies go to the sender\n"
        "  --serial            create a pseudo-terminal pair; the simulator opens the\n"
        "                      printed slave path\n"
        "  --serial DEVICE     serve an existing serial device (raw mode, speed unchanged)\n"
        "  --listen ADDR       address for --tcp and --udp (default 127.0.0.1)\n"
        "\n"
        "On start, one line per link: \"READY tcp ADDR:PORT\", \"READY udp ADDR:PORT\",\n"
        "\"READY serial PATH\". Then one line per request frame:\n"
        "  hh:mm:ss.zzz LINK addr=HH op=HH NAME len=L payload=HH ..|- crc=ok|bad|none raw=HH ..\n"
        "len is the frame's length field in decimal; crc=none when the frame carries no\n"
        "CRC (its control byte has no 0x40 flag).\n"
        "\n"
        "Replies (default): same address and opcode, payload 06 (acknowledge); on the\n"
        "serial link with CRC and control flag 0x40, elsewhere without. The time read\n"
        "(opcode 66) is answered with the clock as seven packed-decimal bytes: year%100,\n"
        "month, day, day of week (1 Monday .. 7 Sunday), hour, minute, second.\n"
        "\n"
        "Faults:\n"
        "  --nak               payload 15 (negative acknowledge) instead of 06; the time\n"
        "                      read still gets its clock\n"
        "  --bad-crc           serial replies carry wrong CRC bytes\n"
        "  --silent            never reply\n"
        "  --delay MS          reply MS milliseconds after the request\n"
        "  --chunk N           send each reply in pieces of N bytes, 5 ms apart\n"
        "                      (on UDP each piece is its own datagram)\n"
        "  --stray-44          send one 44 byte before each reply\n"
        "  --noise             send the junk bytes FF 00 10 07 before each reply\n"
        "  --close             TCP: close the connection instead of replying;\n"
        "                      UDP and serial: no reply\n"
        "  --clock YYYY-MM-DDThh:mm:ss\n"
        "                      fixed clock for time read replies (default: local clock)\n"
        "  --reply-payload HEX reply with this payload (e.g. \"06 01\"; \"\" for none)\n"
        "\n"
        "Options:\n"
        "  --quiet             no per-frame lines (READY lines are still printed)\n"
        "  --stdin-exit        exit when standard input reaches end of file\n"
        "  --help              this text\n"
        "\n"
        "Exits with 0 on SIGTERM or SIGINT, 2 on bad arguments, 1 when a link cannot\n"
        "be opened.\n");
}

ParseResult ParseOptions(const QStringList& args, BoardOptions& out, QString& error)
{
    // Starting from the defaults keeps settings from an earlier call out of the result. After Help
    // or Error, out holds whatever was read up to that point.
    out = BoardOptions{};
    // Moves i onto the value, so the loop's own increment then steps past it. The next word is
    // taken whatever it looks like: "--tcp --udp" hands "--udp" to the port check, which refuses
    // it.
    auto needValue = [&](qsizetype& i, QString& value) {
        if (i + 1 >= args.size()) {
            error = QStringLiteral("%1 needs a value").arg(args[i]);
            return false;
        }
        value = args[++i];
        return true;
    };

    for (qsizetype i = 0; i < args.size(); ++i) {
        // Stays bound to the option word, so messages built after needValue has moved i on still
        // name the option and not its value.
        const QString& arg = args[i];
        QString value;
        // Help ends the pass at once, with no link required and later words unread: "--help
        // --bogus" gives Help, "--bogus --help" gives Error.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            return ParseResult::Help;
        } else if (arg == QLatin1String("--tcp") || arg == QLatin1String("--udp")) {
            int port = 0;
            if (!needValue(i, value))
                return ParseResult::Error;
            // This range is what makes the cast to quint16 below lossless.
            if (!ParseNumber(value, 0, 65535, port)) {
                error = QStringLiteral("%1: bad port \"%2\"").arg(arg, value);
                return ParseResult::Error;
            }
            out.links.push_back({arg == QLatin1String("--tcp") ? LinkKind::Tcp : LinkKind::Udp,
                                 static_cast<quint16>(port), {}});
        } else if (arg == QLatin1String("--serial")) {
            LinkSpec linkSpec{LinkKind::Serial, 0, {}};
            // The device is optional: a following word that is not an option names it.
            if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
                linkSpec.device = args[++i];
            out.links.push_back(linkSpec);
        } else if (arg == QLatin1String("--listen")) {
            if (!needValue(i, value))
                return ParseResult::Error;
            // The address is kept beside the links and not in them, so --listen may stand before
            // or after --tcp and --udp with the same result.
            if (!out.listen.setAddress(value)) {
                error = QStringLiteral("--listen: bad address \"%1\"").arg(value);
                return ParseResult::Error;
            }
        } else if (arg == QLatin1String("--nak")) {
            out.nak = true;
        } else if (arg == QLatin1String("--bad-crc")) {
            out.badCrc = true;
        } else if (arg == QLatin1String("--silent")) {
            out.silent = true;
        } else if (arg == QLatin1String("--stray-44")) {
            out.stray44 = true;
        } else if (arg == QLatin1String("--noise")) {
            out.noise = true;
        } else if (arg == QLatin1String("--close")) {
            out.closeInstead = true;
        } else if (arg == QLatin1String("--quiet")) {
            out.quiet = true;
        } else if (arg == QLatin1String("--stdin-exit")) {
            out.stdinExit = true;
        } else if (arg == QLatin1String("--delay")) {
            if (!needValue(i, value))
                return ParseResult::Error;
            if (!ParseNumber(value, 0, 3600 * 1000, out.delayMs)) {
                error = QStringLiteral("--delay: bad milliseconds \"%1\"").arg(value);
                return ParseResult::Error;
            }
        } else if (arg == QLatin1String("--chunk")) {
            if (!needValue(i, value))
                return ParseResult::Error;
            // Zero is refused because chunk already uses it for a reply sent in one write.
            if (!ParseNumber(value, 1, 1 << 20, out.chunk)) {
                error = QStringLiteral("--chunk: bad size \"%1\" (1 or more)").arg(value);
                return ParseResult::Error;
            }
        } else if (arg == QLatin1String("--clock")) {
            if (!needValue(i, value))
                return ParseResult::Error;
            // The quoted T is matched literally. An impossible date such as 2023-02-30 gives an
            // invalid QDateTime and is refused below.
            const QDateTime clock =
                QDateTime::fromString(value, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
            if (!clock.isValid()) {
                error = QStringLiteral("--clock: expected YYYY-MM-DDThh:mm:ss, got \"%1\"").arg(value);
                return ParseResult::Error;
            }
            out.clock = clock;
        } else if (arg == QLatin1String("--reply-payload")) {
            if (!needValue(i, value))
                return ParseResult::Error;
            // An empty text gives a set optional holding no bytes, while an unset one after the
            // loop means the option was not given. The test below therefore asks whether a value
            // exists, not whether it is empty.
            out.replyPayload = ParseHex(value);
            if (!out.replyPayload) {
                error = QStringLiteral("--reply-payload: bad hex \"%1\"").arg(value);
                return ParseResult::Error;
            }
        } else {
            error = QStringLiteral("unknown argument \"%1\"").arg(arg);
            return ParseResult::Error;
        }
    }
    // Checked after the loop, so a bad word is reported ahead of a missing link.
    if (out.links.empty()) {
        error = QStringLiteral("no link given (--tcp, --udp or --serial)");
        return ParseResult::Error;
    }
    return ParseResult::Run;
}

}  // namespace board
