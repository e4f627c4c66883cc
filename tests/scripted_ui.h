#pragma once
// The commands' in-memory UI operations, counting the busy scopes the commands open.
#include <cstdint>
#include <functional>
#include <memory>

#include "form/memory_ui.h"

class ScriptedUi : public form::MemoryUi {
public:
    int busyScopes = 0;            // busy scopes opened
    int busyDepth = 0;             // busy scopes open now
    int promptsWhileBusy = 0;      // the window drops the answers to these
    int progressCalls = 0;         // to any busy scope
    std::function<void()> onBusy;  // called as a busy scope opens

    int Prompt(form::PromptId id) override
    {
        promptsWhileBusy += busyDepth > 0;
        return MemoryUi::Prompt(id);
    }
    std::unique_ptr<form::BusyScope> Busy() override
    {
        ++busyScopes;
        if (onBusy)
            onBusy();
        return std::make_unique<Scope>(*this);
    }

private:
    struct Scope : form::BusyScope {
        explicit Scope(ScriptedUi& owner) : ui(owner) { ++ui.busyDepth; }
        ~Scope() override { --ui.busyDepth; }
        void Progress(std::int64_t, std::int64_t) override { ++ui.progressCalls; }
        ScriptedUi& ui;
    };
};
