// Apartment: the server side of one client connection: the state its instances share
// (tables, flags, windows, engine) and the list of its live instances. It ends when its
// connection goes, its last instance is released, or a call follows an instance's end; its
// state is destroyed only once no call of it is still on the stack.
#pragma once

#include "server/apartment_state.h"

#include <QString>

#include <memory>
#include <vector>

namespace mnemora::automation {

class InstanceObject;

struct Apartment {
    enum class Phase {
        Live,    // commands run
        Ending,  // pausing before the end; no further command runs
        Ended,   // gone for its clients; its state goes once `activeCalls` is 0
    };

    explicit Apartment(QString ownerName)
        : owner(std::move(ownerName)), state(std::make_unique<server::ApartmentState>()) {}
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;

    bool live() const { return phase == Phase::Live; }

    QString owner;  // the client connection's unique name
    std::unique_ptr<server::ApartmentState> state;
    Phase phase = Phase::Live;
    int activeCalls = 0;  // calls of its instances now on the stack, nested ones included
    std::vector<InstanceObject*> instances;  // live ones; the process owns the objects
};

}  // namespace mnemora::automation
