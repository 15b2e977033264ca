// The C runtime's default math-error hook describes each error on stderr with
// fprintf, and so carries the printf family. A GUI program has no stderr, so
// this one, which takes its place at link time, only returns 0: the math
// function's own result stands, as it does after the default hook.
struct _exception;

extern "C" int __cdecl _matherr(struct _exception*)
{
    return 0;
}
