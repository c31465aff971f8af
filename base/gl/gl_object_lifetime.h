// Which context may delete a GL object: one rule for every object the plugin makes.
//
// GL names belong to a namespace. Programs, shaders, textures, buffers and renderbuffers live in
// the namespace of a share group - every context of the group sees them under the same name -
// while framebuffers and vertex arrays are containers that belong to the one context that made
// them. Hosts tear instances down in whatever context is current, sometimes another one of the
// share group, sometimes an unrelated one. Deleting a name where it names nothing of ours frees
// an unrelated object of that context; not deleting it leaks ours.
//
// The rule: an object is deleted at once when the current context can see it - the context that
// made it, or for the shared kinds any context of its share group. Otherwise its name is kept for
// the context that made it, and deleted the next time the plugin works in that context.
//
// Whether two contexts share is not something GL reports, so each context in which the plugin
// makes objects gets a token: a 16-byte buffer holding random bytes. Another context shares with
// it exactly when it sees a buffer under the token's name holding those bytes. The token is read
// back only when an object is released in a context other than the one that made it (teardown),
// never on the frame path, and it goes when the last object of its context is gone. The same
// check refuses to act on the records of a context that has died and whose handle a new context
// was given.
#pragma once

#include <GL/glew.h>

namespace ffglex {

enum class GlObjectKind {
  kProgram,
  kShader,
  kTexture,
  kBuffer,
  kRenderbuffer,
  kFramebuffer,
  kVertexArray
};

// True for the kinds every context of a share group sees; false for framebuffers and vertex
// arrays, which belong to one context.
constexpr bool SharedAcrossContexts(GlObjectKind kind) {
  return kind != GlObjectKind::kFramebuffer && kind != GlObjectKind::kVertexArray;
}

// Records that the current context now holds one more object of the plugin (call right after
// making it) and answers the context, which the object keeps as its owner. Makes the context's
// token on its first object.
void* NoteGlObjectMade();

// Frees `name` of `kind` made in `owner` by the rule above and zeroes it. Nothing for name 0.
void ReleaseGlObject(GlObjectKind kind, GLuint& name, void* owner);

// Counts an object of `owner` as gone without deleting anything: GL deleted it already (a program
// deleted behind the plugin's back, say).
void ForgetGlObject(void* owner);

// Deletes the names kept for the current context by releases that ran elsewhere. Costs one atomic
// load when nothing is kept, so it can run at every plugin call.
void DeleteKeptGlObjects();

// For tests: names kept for later deletion, over all contexts; objects of the plugin alive in
// the current context (as counted by NoteGlObjectMade and the releases); whether the current
// context shares objects with `owner` (the token check).
int KeptGlObjectCount();
long LiveGlObjectCount(void* context);
bool CurrentContextSharesWith(void* owner);

}  // namespace ffglex
