#pragma once

/** Counts heap allocations and frees made on the calling thread while a scope is alive. The test binary
    replaces the global operator new/delete and wraps malloc and friends at link time to see them.
*/
class AllocationScope
{
public:
    AllocationScope();
    ~AllocationScope();

    long allocations() const;
    long deallocations() const;

    AllocationScope (const AllocationScope&) = delete;
    AllocationScope& operator= (const AllocationScope&) = delete;

private:
    long allocationsAtStart, deallocationsAtStart;
};
