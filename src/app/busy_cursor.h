#pragma once

// The hourglass for the length of a loop over the file; the cursor shown before comes back
// on every way out of the scope.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
