// Process-wide string property store used for debug switches.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Longest property value including the terminator; longer values are cut.
#define PROPERTY_VALUE_MAX 92
// Longest property key including the terminator.
#define PROPERTY_KEY_MAX 92

// Copies the stored value of `key`, or `default_value` when the key is unset
// or empty, into `value` (at most PROPERTY_VALUE_MAX bytes with the
// terminator) and returns its length.  A null `value` returns -1; a null key
// reads as unset; a null default reads as "".
int property_get(const char* key, char* value, const char* default_value);

// The stored value of `key` read as a decimal integer (text after the
// number is ignored, text without one reads 0, values beyond int saturate),
// or `default_value` when the key is unset or empty.
int property_get_int(const char* key, int default_value);

// Stores `value` under `key`.  Returns 0, or -1 for a null or over-long key
// or value.  An empty value makes the key read as unset.
int property_set(const char* key, const char* value);

#ifdef __cplusplus
}
#endif
