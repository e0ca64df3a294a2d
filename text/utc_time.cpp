/*
 * Turns seconds since 1970 into a 20-character UTC text and back with integer arithmetic alone,
 * keeping no state between calls. Formatting clamps the time, splits it into day and second of the
 * day and prints the fields over a template. Parsing checks layout, digits and ranges, in that
 * order, before it computes anything. The two day conversions undo each other because both count
 * from 0000-03-01, which lies 719468 days before 1970-01-01.
 */
#include "text/utc_time.h"

#include <cstring>

#include "text/decimal.h"

namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, for
// years from 1970 on: March-based years put the leap day last.
long long DaysFromCivil(long long year, int month, int day) {
  if (month <= 2) --year;
  const long long era = year / 400;
  const long long yearOfEra = year - era * 400;
  // (153 * m + 2) / 5 is the number of days before month m counted from March: 0, 31, 61, 92. For
  // 29 February m is 11, so the result is 337 + 28 = 365.
  const long long dayOfYear =
      (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const long long dayOfEra =
      yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(long long days, long long& year, int& month, int& day) {
  days += 719468;
  const long long era = days / 146097;
  const long long dayOfEra = days - era * 146097;
  // The corrections take out the leap days. On the last day of an era, 146096, they leave 145999 /
  // 365 = 399; without the final term it would be year 400.
  const long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

int DaysInMonth(long long year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30,
                                    31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

void FormatUtcTime(long long seconds, char (&out)[kUtcTimeLength + 1]) {
  if (seconds < 0) seconds = 0;
  if (seconds > kLastUtcSecond) seconds = kLastUtcSecond;
  long long year = 0;
  int month = 0;
  int day = 0;
  CivilFromDays(seconds / 86400, year, month, day);
  const long long second = seconds % 86400;
  std::memcpy(out, "0000-00-00T00:00:00Z", sizeof out);
  PutDecimalDigits(year, 4, out);
  PutDecimalDigits(month, 2, out + 5);
  PutDecimalDigits(day, 2, out + 8);
  PutDecimalDigits(second / 3600, 2, out + 11);
  PutDecimalDigits(second / 60 % 60, 2, out + 14);
  PutDecimalDigits(second % 60, 2, out + 17);
}

bool ParseUtcTime(const char* text, std::size_t length, long long& seconds) {
  // The length test comes first and keeps the fixed indexes inside text.
  if (length != kUtcTimeLength || text[4] != '-' || text[7] != '-' ||
      text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
      text[19] != 'Z') {
    return false;
  }
  long long year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!ReadDecimalDigits(text, 4, year) || !ReadDecimalDigits(text + 5, 2, month) ||
      !ReadDecimalDigits(text + 8, 2, day) || !ReadDecimalDigits(text + 11, 2, hour) ||
      !ReadDecimalDigits(text + 14, 2, minute) || !ReadDecimalDigits(text + 17, 2, second)) {
    return false;
  }
  // The month is tested before DaysInMonth uses it as an array index.
  if (year < 1970 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, static_cast<int>(month)) || hour > 23 ||
      minute > 59 || second > 59) {
    return false;
  }
  seconds =
      DaysFromCivil(year, static_cast<int>(month), static_cast<int>(day)) *
          86400 +
      hour * 3600 + minute * 60 + second;
  return true;
}
