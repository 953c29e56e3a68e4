// The one write path for the parameters a technician edits: every write the
// window or zk40-ctl makes goes through here, so both confirm it the same way.
//
// How to use it: call the write for the parameter with a TransWrite to fill,
// then show w.held (w.heldText for texts) where w.heldKnown is 1, and "?"
// where it is 0; say so when w.outcome is TRANS_WRITE_REFUSED. Nothing else
// in the result needs looking at, and no second read is needed:
//
//     TransWrite w;
//     Trans_WriteLimit(1, 1, 45.0, &w);      // TEC2 Tmax
//     if (w.outcome == TRANS_WRITE_REFUSED)  // "45.0 written, the device holds 50.0"
//         report(w.written, w.heldKnown, w.held);
//
// Each write sends the frames of its command operation (Trans_SetGTemp,
// Trans_SetIBias, ...: the same texts, order and attempts), then reads back
// what the device holds where a read exists. A device that sent no byte to the
// write is not asked again: its value is unknown. The outcome:
//   TAKEN    the device took the write and holds the value written (where
//            there is no read-back: took the write).
//   REFUSED  it refused the write (NAK, an error reply, or a value the
//            command set never sends, such as a bias above the maximum), or it
//            holds another value than was written.
//   UNKNOWN  what it holds is not known: it did not answer, or its read-back
//            brought no value.
// The error registers keep the write's own failure when it failed (what
// Trans_ShowErrorText then shows); after a write that went through, the
// read-back's. Plain C++ over the Trans_ operations; knows no panel.
#pragma once

enum { TRANS_WRITE_TAKEN, TRANS_WRITE_REFUSED, TRANS_WRITE_UNKNOWN };

#define TRANS_WRITE_TEXT_SIZE 260

struct TransWrite {
    int outcome;      // TRANS_WRITE_...
    int sent;         // the write went out (0: refused before anything was sent)
    int accepted;     // acknowledged and answered without error
    int hasRead;      // the parameter has a read-back
    int heldKnown;    // the read-back brought a value (or, without one, the write's outcome tells it)
    double written;   // the value written (numbers)
    double held;      // what the device holds (numbers), when heldKnown
    int writeSererr;  // the error registers right after the write
    int writeDeverr;
    char writtenText[TRANS_WRITE_TEXT_SIZE];   // texts: what was written
    char heldText[TRANS_WRITE_TEXT_SIZE];      // texts: what the device holds
};

// Controller items 0 to 7 of a channel: "PID c i v" (six decimals, a decimal
// point in any locale); the reply is read whatever the acknowledgement. Read
// back with "PID c i".
int Trans_WritePID(int channel, int item, double value, TransWrite *w);
// A temperature limit (0 lower, 1 upper): Trans_SetGTemp, read back with Trans_GetGTemp.
int Trans_WriteLimit(int channel, int limit, double value, TransWrite *w);
// A sensor type: Trans_SetSens, read back with Trans_GetSens.
int Trans_WriteSensor(int channel, int type, TransWrite *w);
// A bias current (0 working, 1 stored): Trans_SetIBias, read back with Trans_GetIBias.
int Trans_WriteBias(int which, double value, TransWrite *w);
// The maximum current: Trans_SetIMax, read back with Trans_GetIMax. The device
// holds it as a potentiometer setting: it is taken when the setting read back
// is the one written (held is then the setting's current, not the entry).
int Trans_WriteIMax(double value, TransWrite *w);
// The display settings: Trans_SetLCD / Trans_SetSCL, read back with their getters.
int Trans_WriteLCD(int setting, TransWrite *w);
int Trans_WriteSCL(int setting, TransWrite *w);
// The bus address: Trans_ChangeAdr (1, address). There is no read-back: held
// is the address the device now listens at (the old one when refused).
int Trans_WriteAddress(int address, TransWrite *w);
// Serial number and description: Trans_SetSerial / Trans_SetDesc, read back
// with Trans_GetSerial / Trans_GetDesc (which keep at most 51 characters: a
// longer text is taken when its first 51 are held).
int Trans_WriteSerial(const char *text, TransWrite *w);
int Trans_WriteDesc(const char *text, TransWrite *w);

// The device's value of a controller item: 1 with *value when its reply was a
// number.
int Trans_GetPID(int channel, int item, double *value);
