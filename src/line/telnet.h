// Telnet with the Com Port Control option, the client's side: what goes on
// the connection and what comes off it, without the connection itself.
#ifndef TARNEL_TELNET_H
#define TARNEL_TELNET_H

#include <cstddef>
#include <cstdint>
#include <vector>

typedef std::vector<std::uint8_t> TBytes;

const std::uint8_t KTelnetIac = 255;
const std::uint8_t KTelnetSb = 250;
const std::uint8_t KTelnetSe = 240;
const std::uint8_t KTelnetNop = 241;
const std::uint8_t KTelnetWill = 251;
const std::uint8_t KTelnetWont = 252;
const std::uint8_t KTelnetDo = 253;
const std::uint8_t KTelnetDont = 254;
const std::uint8_t KTelnetBinary = 0;
const std::uint8_t KTelnetComPort = 44;

// Com port commands; the server answers each with the code plus 100.
enum TComPortCode : std::uint8_t {
    EComSetBaudRate = 1,
    EComSetDataSize = 2,
    EComSetParity = 3,
    EComSetStopSize = 4,
    EComSetControl = 5,
    EComNotifyLineState = 6,
    EComNotifyModemState = 7,
    EComFlowSuspend = 8,
    EComFlowResume = 9,
    EComSetLineStateMask = 10,
    EComSetModemStateMask = 11,
    EComPurgeData = 12,
};
const std::uint8_t KComServerOffset = 100;

const std::uint8_t KComParityNone = 1, KComParityOdd = 2, KComParityEven = 3;
const std::uint8_t KComStopOne = 1, KComStopTwo = 2, KComStopOneAndHalf = 3;
const std::uint8_t KComControlNoFlow = 1, KComControlDtrOn = 8, KComControlDtrOff = 9,
                   KComControlRtsOn = 11, KComControlRtsOff = 12;
const std::uint8_t KComPurgeReceive = 1, KComPurgeTransmit = 2, KComPurgeBoth = 3;
const std::uint8_t KComModemCd = 0x80, KComModemRi = 0x40, KComModemDsr = 0x20, KComModemCts = 0x10;

// The state of one connection as the server's bytes have left it.
struct TTelnet {
    // Parser.
    std::uint8_t iState;
    std::uint8_t iVerb;          // WILL, WONT, DO or DONT awaiting its option
    std::uint8_t iSub[12];       // a subnegotiation's option and value
    std::size_t iSubLength;
    bool iSubOverlong;
    bool iAfterCr;               // a carriage return in text mode, its NUL to drop
    // Options: asked for by us, and in force.
    bool iAskedServerBinary, iServerBinary;
    bool iAskedClientBinary, iClientBinary;
    bool iAskedComPort, iComPort;
    bool iComPortRefused;
    bool iSawTelnet;             // any command of the protocol came
    // What the server answered or reported: a bit (1 << code) for each
    // answer that came, and the last value of each.
    std::uint32_t iAnswered;
    std::uint32_t iBaudRate;
    std::uint8_t iDataSize, iParity, iStopSize, iControl;
    std::uint8_t iModemState, iLineState;
    bool iSuspended;
    std::uint32_t iPurgeAnswers;  // every purge answer counts
};

void TelnetReset(TTelnet& aTelnet);

// The client's opening: BINARY both ways and WILL COM-PORT-OPTION.
void TelnetGreeting(TTelnet& aTelnet, TBytes* aOut);

// Data with every IAC doubled.
void TelnetEscape(const std::uint8_t* aData, std::size_t aCount, TBytes* aOut);

// IAC SB COM-PORT-OPTION code value IAC SE, the value escaped.
void ComPortCommand(std::uint8_t aCode, const std::uint8_t* aValue, std::size_t aCount, TBytes* aOut);
void ComPortBaudRate(std::uint32_t aRate, TBytes* aOut);

// Takes bytes the server sent: the data among them go to aData (which holds
// at least aCount bytes), what the protocol asks in return is appended to
// aReply. Returns the number of data bytes.
std::size_t TelnetReceive(TTelnet& aTelnet, const std::uint8_t* aIn, std::size_t aCount, std::uint8_t* aData,
                          TBytes* aReply);

inline bool ComAnswered(const TTelnet& aTelnet, std::uint8_t aCode) {
    return aCode < 32 && (aTelnet.iAnswered & (1u << aCode)) != 0;
}

#endif
