#pragma once
// Today's date, replaceable in tests.

namespace quimbret {

struct Date {
    int year = 0;  // four digits
    int month = 0; // 1..12
    int day = 0;   // 1..31
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual Date Today() const = 0;
};

// The system's local date.
class SystemClock final : public Clock {
  public:
    Date Today() const override;
};

// A clock that always says the same date.
class FixedClock final : public Clock {
  public:
    explicit FixedClock(Date date) : date_(date) {}
    Date Today() const override { return date_; }

  private:
    Date date_;
};

} // namespace quimbret
