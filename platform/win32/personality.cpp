#include <unwind.h>

// The link-time optimiser gives some C++ functions that only have cleanups
// (destructors to run while an exception passes) the C personality routine
// instead of the C++ one, and that pulls a second routine out of the
// runtime. For a function without handlers both routines do the same: none
// stops the search, and each runs the function's cleanups on the way out.
// This one, which takes its place at link time, hands such a function to the
// C++ routine.
extern "C" _Unwind_Reason_Code __gxx_personality_v0(int nVersion, _Unwind_Action actions,
                                                    _Unwind_Exception_Class exceptionClass,
                                                    _Unwind_Exception* pException, _Unwind_Context* pContext);

extern "C" _Unwind_Reason_Code __gcc_personality_v0(int nVersion, _Unwind_Action actions,
                                                    _Unwind_Exception_Class exceptionClass,
                                                    _Unwind_Exception* pException, _Unwind_Context* pContext)
{
    return __gxx_personality_v0(nVersion, actions, exceptionClass, pException, pContext);
}
