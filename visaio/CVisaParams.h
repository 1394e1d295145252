// Connection parameters of one instrument: its VISA resource text and, once
// opened, its session.
#pragma once

#include "visa.h"

#include <string>

namespace RuDad::PowerAddedEfficiency {

class CVisaParams {
public:
    // Registers the object with the I/O layer; the first construction in the
    // process thereby brings the layer up and binds the VISA library.
    explicit CVisaParams(const std::string& resourceName);
    // Closes an open session, unless the I/O layer has already ended.
    virtual ~CVisaParams();

    // The I/O layer keeps this object's address, so it never moves.
    CVisaParams(const CVisaParams&) = delete;
    CVisaParams& operator=(const CVisaParams&) = delete;

    // False for a serial port, whose status byte is asked for with "*STB?".
    bool UseReadSTB() const { return useReadSTB; }
    const std::string& ResourceName() const { return resourceName; }
    ViSession Session() const { return session; }

private:
    friend class CVisaIO;

    std::string resourceName;
    ViSession session = 0;  // 0 while no session is open
    bool useReadSTB = false;
};

}  // namespace RuDad::PowerAddedEfficiency
