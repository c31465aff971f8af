// Every scoped binding undoes its binding at the end of its scope, at an explicit early end
// (and then not again), and when the scope is left by an exception.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "base/gl/scoped_bindings.h"
#include "base/gl/shader_program.h"
#include "tests/support/gl_test.h"
#include "tests/support/host_output.h"
#include "tests/support/test_shaders.h"

namespace {

using namespace ffglex;

// Starts at -1, which no test here expects, so a query that GL rejects cannot pass for a binding
// of 0.
GLint Query(GLenum name) {
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

// make() constructs the scope; bindDirectly(v) binds v without a scope, so that the test can
// see whether a scope that was ended early touches the binding again when it goes away.
template <typename Make>
void ExpectScopeBehaviour(GLenum query, GLint inside, GLint after, Make make,
                          const std::function<void(GLint)>& bindDirectly, GLint marker) {
  {
    // make() returns an owning pointer, so the scope's destructor runs at the closing brace and
    // the next query sees its effect.
    auto scope = make();
    EXPECT_EQ(Query(query), inside) << "while the scope is active";
  }
  EXPECT_EQ(Query(query), after) << "after the end of the scope";

  {
    auto scope = make();
    scope->EndScope();
    EXPECT_EQ(Query(query), after) << "right after an early end";
    // The marker differs from both inside and after. If the destructor undid the binding a second
    // time, the query below would give the value of after instead of the marker.
    bindDirectly(marker);
  }
  EXPECT_EQ(Query(query), marker) << "an ended scope must not undo anything again";
  // Removes the marker so that the exception check, and the next case of a calling loop, start
  // from the expected end state.
  bindDirectly(after);

  // The handler is needed for the check itself: C++ guarantees that destructors run during
  // unwinding only if the exception is caught.
  try {
    auto scope = make();
    throw std::runtime_error("leave the scope");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Query(query), after) << "after leaving the scope by an exception";
}

TEST(ScopedBindings, BufferFamilyUnbindsItsTarget) {
  QOR_REQUIRE_GL();
  GLuint buffers[2], vertexArray;
  glGenBuffers(2, buffers);
  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);  // element array bindings live in a vertex array
  // Query returns GLint, so the names are converted once here. The buffers need no storage,
  // because only their bindings are examined.
  const auto b = static_cast<GLint>(buffers[0]);
  const auto marker = static_cast<GLint>(buffers[1]);
  using Make = std::function<std::unique_ptr<ScopedBufferBinding>()>;
  // target is what glBindBuffer takes and query is what glGetIntegerv takes for the same binding
  // point. make returns the base type, so one loop can handle all the derived scopes.
  struct Case {
    const char* what;
    GLenum target;
    GLenum query;
    Make make;
  };
  // The lambdas capture the buffer names by reference and are called only inside this test, while
  // the array is alive.
  const Case cases[] = {
      {"ScopedBufferBinding", GL_COPY_READ_BUFFER, GL_COPY_READ_BUFFER_BINDING,
       [&] { return std::make_unique<ScopedBufferBinding>(GL_COPY_READ_BUFFER, buffers[0]); }},
      {"ScopedVBOBinding", GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING,
       [&] { return std::make_unique<ScopedVBOBinding>(buffers[0]); }},
      {"ScopedIBOBinding", GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING,
       [&] { return std::make_unique<ScopedIBOBinding>(buffers[0]); }},
      {"ScopedUBOBinding", GL_UNIFORM_BUFFER, GL_UNIFORM_BUFFER_BINDING,
       [&] { return std::make_unique<ScopedUBOBinding>(buffers[0]); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Destroyed through the base class: the virtual destructor must still unbind.
    ExpectScopeBehaviour(
        c.query, b, 0, c.make, [&](GLint v) { glBindBuffer(c.target, static_cast<GLuint>(v)); },
        marker);
  }
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vertexArray);
  glDeleteBuffers(2, buffers);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ScopedBindings, TextureFamilyUnbindsItsTargetOnTheActiveUnit) {
  QOR_REQUIRE_GL();
  // A texture name is tied to the target it is first bound to. Names 0 and 1 are therefore used
  // for 2D only and names 2 and 3 for 3D only; mixing them would raise a GL error.
  GLuint textures[4];
  glGenTextures(4, textures);
  using Make = std::function<std::unique_ptr<ScopedTextureBinding>()>;
  // Unlike the buffer cases, each case carries its own marker, because the marker must be a
  // texture of the same target.
  struct Case {
    const char* what;
    GLenum target;
    GLenum query;
    GLuint texture;
    GLuint marker;
    Make make;
  };
  const Case cases[] = {
      {"ScopedTextureBinding 2D", GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, textures[0], textures[1],
       [&] { return std::make_unique<ScopedTextureBinding>(GL_TEXTURE_2D, textures[0]); }},
      {"ScopedTextureBinding 3D", GL_TEXTURE_3D, GL_TEXTURE_BINDING_3D, textures[2], textures[3],
       [&] { return std::make_unique<ScopedTextureBinding>(GL_TEXTURE_3D, textures[2]); }},
      {"Scoped2DTextureBinding", GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, textures[0], textures[1],
       [&] { return std::make_unique<Scoped2DTextureBinding>(textures[0]); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectScopeBehaviour(
        c.query, static_cast<GLint>(c.texture), 0, c.make,
        [&](GLint v) { glBindTexture(c.target, static_cast<GLuint>(v)); },
        static_cast<GLint>(c.marker));
  }
  // On another unit, only that unit's binding is touched.
  glActiveTexture(GL_TEXTURE4);
  {
    // Binds on unit 4, which is active here; unit 0 is then looked at to see that it still has no
    // texture.
    Scoped2DTextureBinding binding(textures[0]);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(Query(GL_TEXTURE_BINDING_2D), 0);
    // Unit 4 must be active again before the scope ends, because the unbinding goes to the unit
    // active at that moment.
    glActiveTexture(GL_TEXTURE4);
  }
  // Still on unit 4, so this shows that the scope's own binding is gone.
  EXPECT_EQ(Query(GL_TEXTURE_BINDING_2D), 0);
  // The active unit is context state that outlives this test, so it is put back to 0.
  glActiveTexture(GL_TEXTURE0);
  glDeleteTextures(4, textures);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ScopedBindings, FramebufferScopeRestoresSeparateDrawAndReadBindings) {
  QOR_REQUIRE_GL();
  qortest::HostOutput host;
  host.Bind();
  GLuint pass;
  // The framebuffer has no attachments and is never drawn to; only its name as a binding matters
  // here.
  glGenFramebuffers(1, &pass);
  // The host's two names are the expected values for the rest of the test. Draw and read are
  // checked separately, since a scope that saved one name and rebound it to both targets would
  // lose the other.
  const auto draw = static_cast<GLint>(host.draw());
  const auto read = static_cast<GLint>(host.read());
  const auto passName = static_cast<GLint>(pass);

  {
    FramebufferBindingScope scope(pass, true);
    EXPECT_EQ(Query(GL_DRAW_FRAMEBUFFER_BINDING), passName);
    EXPECT_EQ(Query(GL_READ_FRAMEBUFFER_BINDING), passName);
  }
  EXPECT_EQ(Query(GL_DRAW_FRAMEBUFFER_BINDING), draw);
  EXPECT_EQ(Query(GL_READ_FRAMEBUFFER_BINDING), read);

  {
    FramebufferBindingScope scope(pass, true);
    scope.EndScope();
    EXPECT_EQ(Query(GL_DRAW_FRAMEBUFFER_BINDING), draw);
    EXPECT_EQ(Query(GL_READ_FRAMEBUFFER_BINDING), read);
    // Plays the marker's part: if the ended scope restored again, the query after the brace would
    // give the host's draw name instead of this one.
    glBindFramebuffer(GL_FRAMEBUFFER, pass);
  }
  EXPECT_EQ(Query(GL_DRAW_FRAMEBUFFER_BINDING), passName) << "ended scope acted again";
  // The marker step replaced both bindings, so the host's pair is put back by hand before the
  // exception check compares against it.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, host.draw());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, host.read());

  try {
    FramebufferBindingScope scope(pass, true);
    throw std::runtime_error("leave the scope");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Query(GL_DRAW_FRAMEBUFFER_BINDING), draw);
  EXPECT_EQ(Query(GL_READ_FRAMEBUFFER_BINDING), read);

  // Nested passes each put back what they found.
  {
    // The outer scope saves the host's pair, and the inner one saves pass for both targets. They
    // end in reverse order, so pass comes back first and the host's names after it.
    FramebufferBindingScope outer(pass, true);
    {
      FramebufferBindingScope inner(host.read(), true);
      EXPECT_EQ(Query(GL_DRAW_FRAMEBUFFER_BINDING), read);
    }
    EXPECT_EQ(Query(GL_DRAW_FRAMEBUFFER_BINDING), passName);
    EXPECT_EQ(Query(GL_READ_FRAMEBUFFER_BINDING), passName);
  }
  EXPECT_EQ(Query(GL_DRAW_FRAMEBUFFER_BINDING), draw);
  EXPECT_EQ(Query(GL_READ_FRAMEBUFFER_BINDING), read);

  // Without the restore flag nothing is saved and both bindings end as 0.
  {
    // The host's framebuffers are bound when this scope starts, so the zeros expected below show
    // that they were not restored.
    FramebufferBindingScope scope(pass, false);
    EXPECT_EQ(Query(GL_DRAW_FRAMEBUFFER_BINDING), passName);
  }
  EXPECT_EQ(Query(GL_DRAW_FRAMEBUFFER_BINDING), 0);
  EXPECT_EQ(Query(GL_READ_FRAMEBUFFER_BINDING), 0);

  glDeleteFramebuffers(1, &pass);
  host.Release();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ScopedBindings, RenderbufferScopeUnbinds) {
  QOR_REQUIRE_GL();
  GLuint renderbuffers[2];
  glGenRenderbuffers(2, renderbuffers);
  // The same sequence of checks as for buffers and textures; the second renderbuffer is the
  // marker.
  ExpectScopeBehaviour(
      GL_RENDERBUFFER_BINDING, static_cast<GLint>(renderbuffers[0]), 0,
      [&] { return std::make_unique<RenderbufferBindingScope>(renderbuffers[0]); },
      [](GLint v) { glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(v)); },
      static_cast<GLint>(renderbuffers[1]));
  glDeleteRenderbuffers(2, renderbuffers);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ScopedBindings, TextureUnitScopeReturnsToUnitZero) {
  QOR_REQUIRE_GL();
  // Unit 0 is left out because its scope would look the same during and after. Unit 3 is left out
  // because it is the marker.
  for (GLuint unit : {1u, 7u, 15u}) {
    SCOPED_TRACE(unit);
    ExpectScopeBehaviour(
        GL_ACTIVE_TEXTURE, static_cast<GLint>(GL_TEXTURE0 + unit), GL_TEXTURE0,
        [&] { return std::make_unique<TextureUnitScope>(unit); },
        [](GLint v) { glActiveTexture(static_cast<GLenum>(v)); }, GL_TEXTURE3);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ScopedBindings, ProgramScopeUnbinds) {
  QOR_REQUIRE_GL();
  ShaderProgram a, b;
  // The two fragment texts must differ. Identical texts share one cached program, and then the
  // marker would equal the name under test.
  ASSERT_TRUE(a.Compile(qortest::PassVertexShader(qortest::CurrentTestName()),
                        qortest::FragmentShader(qortest::CurrentTestName(), "", "vec4(1.0)")));
  ASSERT_TRUE(b.Compile(qortest::PassVertexShader(qortest::CurrentTestName()),
                        qortest::FragmentShader(qortest::CurrentTestName(), "", "vec4(0.0)")));
  ExpectScopeBehaviour(
      GL_CURRENT_PROGRAM, static_cast<GLint>(a.GetProgramName()), 0,
      [&] { return std::make_unique<ProgramBindingScope>(a.GetProgramName()); },
      [](GLint v) { glUseProgram(static_cast<GLuint>(v)); },
      static_cast<GLint>(b.GetProgramName()));
  // The last check left program 0 in use. GL would only flag a program that is still current and
  // delete it later.
  a.Release();
  b.Release();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ScopedBindings, VertexArrayScopeUnbinds) {
  QOR_REQUIRE_GL();
  GLuint arrays[2];
  glGenVertexArrays(2, arrays);
  // The second vertex array is the marker, so an ended scope that unbinds again would be seen as
  // 0.
  ExpectScopeBehaviour(
      GL_VERTEX_ARRAY_BINDING, static_cast<GLint>(arrays[0]), 0,
      [&] { return std::make_unique<VertexArrayBindingScope>(arrays[0]); },
      [](GLint v) { glBindVertexArray(static_cast<GLuint>(v)); }, static_cast<GLint>(arrays[1]));
  glDeleteVertexArrays(2, arrays);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
