#include "automation/apartment.h"

#include "automation/instance_object.h"

namespace mnemora::automation {

Apartment::Apartment(QString ownerName)
    : owner(std::move(ownerName)),
      thread(std::make_unique<ApartmentThread>()),
      home(std::make_unique<host::ThreadMailbox>()),
      state(std::make_unique<server::ApartmentState>()) {
    home->moveToThread(thread.get());
}

Apartment::~Apartment() {
    // Normally the thread has ended before; at the process's end it is stopped here, and
    // what lived on it goes once it no longer runs.
    thread->quit();
    thread->awaitEnd();
    doomed.clear();
    instances.clear();
    objects.clear();
    state.reset();
}

}  // namespace mnemora::automation
