// The transaction steps that every command operation shares: format the command
// into tstr, send it to ladr, copy the reply into recbuf, judge the error
// registers, and read a number from the reply. Internal to device/.
#pragma once

// Formats the command text into tstr (cut at the buffer's end; recbuf emptied)
// and sends it to ladr. Returns 1 when the device acknowledged. The reply is
// left for the caller to read.
int trans_post(const char *format, ...) __attribute__((format(printf, 1, 2)));

// trans_post and, when the device acknowledged, reads the reply into recbuf. Returns 1 when
// acknowledged, 0 otherwise (nothing is read then; recbuf is left empty).
int trans_send(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Reads one reply into recbuf, bounded, whatever came before.
void trans_reply(void);

// 1 when both error registers are 0.
int trans_ok(void);

// trans_send followed by the error check: 1 when acknowledged and error-free.
int trans_command(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Scan recbuf from its start. Each returns 1 and stores the value when a number
// could be read; otherwise sets sererr := 104, stores 0 and returns 0.
int trans_scan_int(int *value);                         // "%d"
int trans_scan_hex(const char *format, unsigned *value); // "%x" or "%2x"
int trans_scan_double(double *value);                   // "%lf"

// A current turned into a potentiometer setting: add 0.5, cut the fraction,
// and keep the result within 0..255 so that it never wraps on the way out.
unsigned char trans_pot_setting(double steps);
