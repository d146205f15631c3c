// Effects: the canvas's fragment shader, in each of its forms, around a
// function of the program's own. The canvas draws through an effect's
// forms while it is current, and calls back at every flush, where the
// effect binds its samplers' textures and sets the uniforms it always has.
#include "effects.hpp"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

#include <glad/gl.h>

#include <GLFW/glfw3.h>

#include "batch_internal.hpp"
#include "canvas.hpp"
#include "canvas_internal.hpp"
#include "canvas_shaders.hpp"
#include "effects_internal.hpp"
#include "gl_loaded.hpp"
#include "log_internal.hpp"
#include "shaders_internal.hpp"
#include "tallow.hpp"
#include "texture_objects_internal.hpp"

namespace vostrel {

namespace {

// The forms, in the order of Effect::program, one_unit_program and
// colour_program, and the defines that choose them in the canvas's text.
enum EffectForm { FORM_GENERAL, FORM_ONE_UNIT, FORM_COLOUR, FORM_COUNT };
// Indexed by EffectForm, as are the programs arrays built from an Effect further down, so a new
// form needs its place in all of them.
const char* const FORM_DEFINES[FORM_COUNT] = {"", "VOSTREL_ONE_UNIT", "VOSTREL_COLOUR_ONLY"};

// The uniforms every form declares for effect(), and the one main() uses
// to turn gl_FragCoord into the surface's pixels, y down.
enum Builtin { BUILTIN_SURFACE_SIZE, BUILTIN_TIME, BUILTIN_SURFACE_ROWS, BUILTIN_COUNT };
// The order must match Builtin: take_build stores the location of name k at
// builtin_location[form][k], and effect_before_draw reads it back by the enum.
const char* const BUILTIN_NAMES[BUILTIN_COUNT] = {"vostrel_surface_size", "vostrel_time", "vostrel_surface_rows"};

// The effect's own samplers take the units above both batches': the
// textured batch's 0 to 31 and the canvas's 32 to 63.
constexpr uint32_t EFFECT_FIRST_UNIT = CANVAS_FIRST_UNIT + CANVAS_MAX_UNITS;

// The type an EffectUniform gives the names the library sets itself,
// vostrel_time among them.
constexpr uint32_t LIBRARY_UNIFORM = UINT32_MAX;

// Shared by every function here. current is null or one of live, which is why destroy_effect
// clears it before the effect leaves the list.
struct EffectsState {
    // Owns the effects. The order means nothing: destroy_effect fills a gap with the last one.
    tw_array<Effect*> live;
    Effect* current;
    // Raised before each attempt to create or load, so a failed effect uses up a number too and
    // the printed ids stay distinct.
    int last_id;
};

EffectsState effects = {};

// What a build makes: three programs, or the reason there are none.
struct Build {
    // 0 marks a form not built. build_effect reads these before it has written them all, so a
    // Build must start zeroed.
    uint32_t program[FORM_COUNT];
    uint32_t max_units;
    // Owned by the Build until take_build moves the array into the effect; a failed build frees it
    // itself. The log is the caller's to free either way.
    tw_array<EffectSampler> samplers;
    tw_string log;
};

// Appends without a closing zero; terminate_text must follow before data is read as a C string.
void append_text(tw_string* out, const char* text)
{
    for (const char* c = text; *c != '\0'; c++) tw_array_push(out, *c);
}

// Pushing a zero and popping it leaves the zero just past size: data reads as a C string while
// size counts only the text, and a later append overwrites the zero. An empty text gets a readable
// data pointer this way too.
void terminate_text(tw_string* text)
{
    tw_array_push(text, '\0');
    tw_array_pop(text);
}

// The form's fragment text: the canvas's for units units with effect() in
// place of sample * tint, then the program's text, its first line line 1
// of the compiler's log.
void compose_fragment(tw_string* out, EffectForm form, uint32_t units, const char* glsl)
{
    // Static, so one composition at a time: the text is copied into out before the next call can
    // overwrite it.
    static char canvas_text[CANVAS_FRAGMENT_TEXT_SIZE];
    canvas_effect_fragment_text(canvas_text, FORM_DEFINES[form], CANVAS_FIRST_UNIT, units);
    append_text(out, canvas_text);
    append_text(out, "#line 1\n");
    append_text(out, glsl);
    terminate_text(out);
}

// The info log of a shader or a program, whole.
void read_log(uint32_t object, bool program, tw_string* log)
{
    // GL's length counts the closing zero, and is 0 when there is no log. For "bad\n" it is 5:
    // five zeros are pushed as room, GL fills them, and the trimming leaves size 3.
    GLint length = 0;
    if (program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    tw_array_free(log);
    for (GLint i = 0; i < length; i++) tw_array_push(log, '\0');
    if (program) glGetProgramInfoLog(object, length, nullptr, log->data);
    else glGetShaderInfoLog(object, length, nullptr, log->data);
    // The log's own zero, and any line ends before it, are not the text's.
    while (log->size > 0 && (log->data[log->size - 1] == '\0' || log->data[log->size - 1] == '\n')) log->size--;
    // Puts back a zero after the trimmed text, and makes data readable when GL had no log at all.
    terminate_text(log);
}

// Returns 0 on failure, with the compiler's log in log and the shader deleted; on success log is
// left untouched and the caller owns the shader.
uint32_t compile_stage(GLenum type, const char* text, tw_string* log)
{
    GLuint id = glCreateShader(type);
    glShaderSource(id, 1, &text, nullptr);
    glCompileShader(id);
    GLint status = 0;
    glGetShaderiv(id, GL_COMPILE_STATUS, &status);
    if (status != 0) return id;
    read_log(id, false, log);
    glDeleteShader(id);
    return 0;
}

// One form around glsl, or 0 with the compiler's or linker's log.
uint32_t build_form(EffectForm form, uint32_t units, const char* glsl, uint32_t vertex, tw_string* log)
{
    // vertex is borrowed: the three forms link against the same shader, which build_effect deletes
    // at the end.
    tw_string text = {};
    compose_fragment(&text, form, units, glsl);
    const uint32_t fragment = compile_stage(GL_FRAGMENT_SHADER, text.data, log);
    tw_array_free(&text);
    if (fragment == 0) return 0;
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // Detached so that the shared vertex shader isn't held by this program. The fragment shader
    // stays attached, so GL keeps it until the program goes, and deleting it here only marks it.
    glDetachShader(program, vertex);
    glDeleteShader(fragment);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != 0) return program;
    // The log belongs to the program object, so it has to be read before the delete.
    read_log(program, true, log);
    glDeleteProgram(program);
    return 0;
}

bool is_sampler_type(GLenum type)
{
    return (type >= GL_SAMPLER_1D && type <= GL_SAMPLER_2D_RECT_SHADOW) ||
           (type >= GL_SAMPLER_1D_ARRAY && type <= GL_UNSIGNED_INT_SAMPLER_BUFFER) ||
           (type >= GL_SAMPLER_CUBE_MAP_ARRAY && type <= GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY) ||
           (type >= GL_SAMPLER_2D_MULTISAMPLE && type <= GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY);
}

// The canvas's samplers: u_texture0 to u_texture31, and the array u_textures.
bool is_canvas_sampler(const char* name)
{
    // GL reports an array uniform under the name of its first element, hence the [0].
    if (strcmp(name, "u_textures[0]") == 0) return true;
    // Nine characters, then digits only: "u_texture7" is the canvas's, while "u_texture" and
    // "u_texture_mask" are left to the program.
    if (strncmp(name, "u_texture", 9) != 0 || name[9] == '\0') return false;
    for (const char* c = name + 9; *c != '\0'; c++)
        if (*c < '0' || *c > '9') return false;
    return true;
}

// The caller owns the copy and frees it with tw_array_free.
tw_string copy_text(const char* text)
{
    tw_string copy = {};
    append_text(&copy, text);
    terminate_text(&copy);
    return copy;
}

bool has_sampler(const tw_array<EffectSampler>& samplers, const char* name)
{
    for (uint64_t i = 0; i < samplers.size; i++)
        if (strcmp(samplers.data[i].name.data, name) == 0) return true;
    return false;
}

// The program's own samplers in program, each element of an array its own,
// added to samplers when new.
void gather_samplers(uint32_t program, tw_array<EffectSampler>* samplers)
{
    // Lists active uniforms only, so a sampler that is declared but not used takes no unit.
    GLint count = 0;
    glGetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &count);
    for (GLint i = 0; i < count; i++) {
        const GLenum properties[2] = {GL_TYPE, GL_ARRAY_SIZE};
        GLint values[2] = {};
        glGetProgramResourceiv(program, GL_UNIFORM, static_cast<GLuint>(i), 2, properties, 2, nullptr, values);
        if (!is_sampler_type(static_cast<GLenum>(values[0]))) continue;
        char name[256] = {};
        glGetProgramResourceName(program, GL_UNIFORM, static_cast<GLuint>(i), sizeof name, nullptr, name);
        if (is_canvas_sampler(name)) continue;
        // An array's name ends in [0]: its elements are name[k].
        char* bracket = values[1] > 1 ? strrchr(name, '[') : nullptr;
        // A sampler2D maps[3] is reported as "maps[0]" with size 3: cut to "maps", it becomes
        // "maps[0]", "maps[1]" and "maps[2]", each with its own unit and texture. An array of one
        // keeps the reported name.
        if (bracket != nullptr) *bracket = '\0';
        for (GLint k = 0; k < (bracket != nullptr ? values[1] : 1); k++) {
            char element[300];
            if (bracket != nullptr) snprintf(element, sizeof element, "%s[%d]", name, k);
            else snprintf(element, sizeof element, "%s", name);
            // The same text is gathered from two forms, so most names come twice; a second entry
            // would take a second unit and count against the driver's limit.
            if (has_sampler(*samplers, element)) continue;
            // Unit and texture start at 0: assign_sampler_units sets the unit, take_build or
            // set_effect_texture the texture.
            EffectSampler sampler = {copy_text(element), static_cast<uint32_t>(values[0]), 0, 0};
            tw_array_push(samplers, sampler);
        }
    }
}

// Each sampler of the program's own on its unit, in every form.
void assign_sampler_units(const uint32_t* programs, tw_array<EffectSampler>* samplers)
{
    for (uint64_t i = 0; i < samplers->size; i++) {
        EffectSampler* sampler = &samplers->data[i];
        // Units follow the array's order without gaps. effect_before_draw relies on this when it
        // binds all the textures with one call from EFFECT_FIRST_UNIT up.
        sampler->unit = EFFECT_FIRST_UNIT + static_cast<uint32_t>(i);
        for (int form = 0; form < FORM_COUNT; form++) {
            const GLint location = glGetUniformLocation(programs[form], sampler->name.data);
            // A form in which the sampler was optimised away gives -1 and is skipped. The unit is
            // program state, so setting it once per build is enough.
            if (location >= 0) glProgramUniform1i(programs[form], location, static_cast<GLint>(sampler->unit));
        }
    }
}

void free_samplers(tw_array<EffectSampler>* samplers)
{
    for (uint64_t i = 0; i < samplers->size; i++) tw_array_free(&samplers->data[i].name);
    tw_array_free(samplers);
}

// Takes an array of FORM_COUNT ids in which 0 means not built, so a build that stopped halfway can
// be cleaned up too.
void delete_programs(const uint32_t* programs)
{
    for (int form = 0; form < FORM_COUNT; form++)
        if (programs[form] != 0) glDeleteProgram(programs[form]);
}

void set_log(tw_string* log, const char* text)
{
    // Frees before appending, so text must not point into log.
    tw_array_free(log);
    append_text(log, text);
    terminate_text(log);
}

// Units a canvas draw may take: the driver's fragment samplers, at most
// the canvas's 32.
uint32_t canvas_units_available()
{
    // Clamped to 1 to 32: a driver that reports 16 gives 16, one that reports 80 gives 32.
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    return units < 1 ? 1 : units > static_cast<GLint>(CANVAS_MAX_UNITS) ? CANVAS_MAX_UNITS : static_cast<uint32_t>(units);
}

// The one-unit and colour forms first: they tell how many samplers the
// program's text uses, which the general form leaves out of its units, so
// that its samplers and the canvas's together stay within the driver's.
bool build_effect(const char* glsl, Build* out)
{
    tw_string vertex_log = {};
    const uint32_t vertex = compile_stage(GL_VERTEX_SHADER, CANVAS_VERTEX_TEXT, &vertex_log);
    tw_array_free(&vertex_log);
    if (vertex == 0) {
        set_log(&out->log, "the canvas's vertex shader did not compile");
        return false;
    }
    // Each form is built only if the one before it succeeded. The first error stops the chain with
    // its log in out->log, and the ids after it stay 0.
    out->program[FORM_ONE_UNIT] = build_form(FORM_ONE_UNIT, 1, glsl, vertex, &out->log);
    if (out->program[FORM_ONE_UNIT] != 0)
        out->program[FORM_COLOUR] = build_form(FORM_COLOUR, 1, glsl, vertex, &out->log);
    if (out->program[FORM_COLOUR] != 0) {
        gather_samplers(out->program[FORM_ONE_UNIT], &out->samplers);
        gather_samplers(out->program[FORM_COLOUR], &out->samplers);
        const uint32_t units = canvas_units_available();
        GLint combined = 0;
        glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &combined);
        const uint64_t own = out->samplers.size;
        // Two limits: at least one unit must be left to the canvas, and the last unit used must
        // exist. With 32 fragment units and 96 combined, 3 samplers pass (64 + 3 is 67) and leave
        // the canvas 29, while 32 samplers are refused with room for 31.
        if (own >= units || EFFECT_FIRST_UNIT + own > static_cast<uint64_t>(combined)) {
            char reason[160];
            snprintf(reason, sizeof reason, "%llu samplers of its own: the driver has room for %u beside the canvas's",
                     static_cast<unsigned long long>(own),
                     static_cast<unsigned>(combined > static_cast<GLint>(EFFECT_FIRST_UNIT)
                                               ? std::min<uint64_t>(units - 1, combined - EFFECT_FIRST_UNIT)
                                               : 0));
            set_log(&out->log, reason);
        } else {
            out->max_units = units - static_cast<uint32_t>(own);
            out->program[FORM_GENERAL] = build_form(FORM_GENERAL, out->max_units, glsl, vertex, &out->log);
        }
    }
    // All the linking is over and each form has detached it, so the vertex shader goes now on
    // success and failure alike.
    glDeleteShader(vertex);
    // The general form is built last, so its id alone tells that all three exist.
    if (out->program[FORM_GENERAL] != 0) {
        assign_sampler_units(out->program, &out->samplers);
        return true;
    }
    // Frees whatever forms and samplers were made before the failure. The log stays, since the
    // callers print it.
    delete_programs(out->program);
    free_samplers(&out->samplers);
    memset(out->program, 0, sizeof out->program);
    return false;
}

// Does nothing without a buffer; a longer text is cut to fit and still ends in a zero. The callers
// pass an empty text on success, which clears an earlier message.
void write_error(char* error, size_t error_size, const char* text)
{
    if (error == nullptr || error_size == 0) return;
    snprintf(error, error_size, "%s", text);
}

// Compares addresses without reading through e, so it can be asked about a pointer that has
// already been freed.
bool is_live(const Effect* e)
{
    for (uint64_t i = 0; i < effects.live.size; i++)
        if (effects.live.data[i] == e) return true;
    return false;
}

// function must be a string literal, since it is joined to the message. With NDEBUG both checks
// vanish, so the callers must keep the rule themselves.
#define assert_effect_usable(e, function)                                        \
    do {                                                                         \
        assert((e) != nullptr && function ": effect is null");                   \
        assert(is_live(e) && function ": effect was destroyed or never made");   \
    } while (0)

// Draws the quads waiting in the canvas when they are shaded by e: what a
// change to e's values or program does first.
void draw_quads_waiting_for(const Effect* e)
{
    // Quads waiting while another effect is current, or none, are not shaded by e, so its values
    // can change without a flush.
    if (effects.current == e && canvas_batch != nullptr && canvas_batch->vertex_count > 0)
        flush_batch_in_frame(canvas_batch);
}

// Tells which row of builtin_location belongs to the program that is drawing; -1 for one that
// isn't the effect's.
int form_of(const Effect* e, uint32_t program)
{
    if (program == e->program) return FORM_GENERAL;
    if (program == e->one_unit_program) return FORM_ONE_UNIT;
    if (program == e->colour_program) return FORM_COLOUR;
    return -1;
}

// At every flush of the canvas through an effect, with the form drawing
// current: the samplers' textures onto their units, and the surface and
// the clock as the draw sees them. gl_FragCoord counts rows from the
// bottom of the window but from the top of a render target, whose
// matrices turn it over.
void effect_before_draw(uint32_t program, void* context)
{
    const auto* e = static_cast<const Effect*>(context);
    const int form = form_of(e, program);
    if (form < 0) return;
    if (e->samplers.size > 0) {
        // Large enough, because build_effect refuses 32 samplers or more of the program's own.
        Texture textures[CANVAS_MAX_UNITS] = {};
        for (uint64_t i = 0; i < e->samplers.size; i++) {
            const Texture t = e->samplers.data[i].texture;
            // A texture may be destroyed while it is still set here. Object 0 then leaves the unit
            // with no texture instead of using a stale handle.
            textures[i] = texture_was_destroyed(t) ? 0 : texture_object(t);
        }
        glBindTextures(EFFECT_FIRST_UNIT, static_cast<GLsizei>(e->samplers.size), textures);
    }
    GLint viewport[4] = {};
    GLint framebuffer = 0;
    // Read at each flush rather than remembered, since the viewport and the framebuffer can change
    // between two flushes of the same effect.
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    const int32_t* at = e->builtin_location[form];
    const auto x = static_cast<float>(viewport[0]), y = static_cast<float>(viewport[1]);
    const auto w = static_cast<float>(viewport[2]), h = static_cast<float>(viewport[3]);
    if (at[BUILTIN_SURFACE_SIZE] >= 0) glProgramUniform2f(program, at[BUILTIN_SURFACE_SIZE], w, h);
    if (at[BUILTIN_TIME] >= 0) glProgramUniform1f(program, at[BUILTIN_TIME], static_cast<float>(glfwGetTime()));
    if (at[BUILTIN_SURFACE_ROWS] >= 0) {
        // surface_pos = (gl_FragCoord.x + rows.z, gl_FragCoord.y * rows.x + rows.y)
        if (framebuffer == 0) glProgramUniform4f(program, at[BUILTIN_SURFACE_ROWS], -1.0f, y + h, -x, 0.0f);
        else glProgramUniform4f(program, at[BUILTIN_SURFACE_ROWS], 1.0f, -y, -x, 0.0f);
    }
}

// Hands the canvas the programs of the current effect, or its own shading when there is none. It
// must run whenever current or its programs change, before the old programs are deleted. e goes
// along as the context that effect_before_draw gets back.
void use_current_shading()
{
    Effect* e = effects.current;
    if (e == nullptr) {
        canvas_use_shading(canvas_batch, nullptr);
        return;
    }
    const CanvasShading shading = {e->program, e->one_unit_program, e->colour_program, e->max_units,
                                   effect_before_draw, e};
    canvas_use_shading(canvas_batch, &shading);
}

// Words for report_once only. It names types no setter takes, such as vec3 and mat3, so that the
// message can say what the uniform really is.
const char* type_name(uint32_t type)
{
    switch (type) {
    case GL_FLOAT: return "float";
    case GL_FLOAT_VEC2: return "vec2";
    case GL_FLOAT_VEC3: return "vec3";
    case GL_FLOAT_VEC4: return "vec4";
    case GL_INT: return "int";
    case GL_INT_VEC2: return "ivec2";
    case GL_UNSIGNED_INT: return "uint";
    case GL_BOOL: return "bool";
    case GL_FLOAT_MAT2: return "mat2";
    case GL_FLOAT_MAT3: return "mat3";
    case GL_FLOAT_MAT4: return "mat4";
    case GL_SAMPLER_2D: return "sampler2D";
    default: return is_sampler_type(type) ? "sampler of another kind" : "type the setters do not set";
    }
}

// What a setter of type sets: an int sets a bool too.
bool accepts(uint32_t uniform_type, uint32_t setter_type)
{
    return uniform_type == setter_type || (setter_type == GL_INT && uniform_type == GL_BOOL);
}

// The name's location and type in each form, as the current programs have it.
void resolve_uniform(const Effect* e, EffectUniform* u)
{
    const uint32_t programs[FORM_COUNT] = {e->program, e->one_unit_program, e->colour_program};
    // 0 stands for a name found in none of the forms. No setter passes 0 or LIBRARY_UNIFORM, so
    // accepts refuses both and set_uniform reports them.
    u->type = 0;
    // The prefix test on u_textures also catches "u_textures[3]", which is_canvas_sampler doesn't
    // match.
    if (strncmp(u->name.data, "vostrel_", 8) == 0 || strncmp(u->name.data, "u_textures", 10) == 0 ||
        is_canvas_sampler(u->name.data)) {
        u->type = LIBRARY_UNIFORM;
        for (int32_t& location : u->location) location = -1;
        return;
    }
    // Looked up form by form: a uniform used only beside the texture sample, say, may be active in
    // one form and optimised away in another, and then has a location in the first alone.
    for (int form = 0; form < FORM_COUNT; form++) {
        u->location[form] = -1;
        const GLuint index = glGetProgramResourceIndex(programs[form], GL_UNIFORM, u->name.data);
        if (index == GL_INVALID_INDEX) continue;
        const GLenum properties[2] = {GL_TYPE, GL_LOCATION};
        GLint values[2] = {0, -1};
        glGetProgramResourceiv(programs[form], GL_UNIFORM, index, 2, properties, 2, nullptr, values);
        u->type = static_cast<uint32_t>(values[0]);
        u->location[form] = values[1];
    }
}

// Writes the stored value to each form that has the uniform, so it holds whichever form the canvas
// picks. glProgramUniform needs no program bound, so the current one is not disturbed.
void upload_uniform(const Effect* e, const EffectUniform* u)
{
    const uint32_t programs[FORM_COUNT] = {e->program, e->one_unit_program, e->colour_program};
    for (int form = 0; form < FORM_COUNT; form++) {
        const GLuint program = programs[form];
        const GLint at = u->location[form];
        if (at < 0) continue;
        switch (u->type) {
        case GL_FLOAT: glProgramUniform1fv(program, at, 1, u->value); break;
        case GL_FLOAT_VEC2: glProgramUniform2fv(program, at, 1, u->value); break;
        case GL_FLOAT_VEC4: glProgramUniform4fv(program, at, 1, u->value); break;
        // GL_TRUE makes GL read the 16 floats row by row: value[3] becomes row 0, column 3.
        case GL_FLOAT_MAT4: glProgramUniformMatrix4fv(program, at, 1, GL_TRUE, u->value); break;
        case GL_INT:
        case GL_BOOL: {
            GLint value = 0;
            // value is an array of floats, but here it holds the bits of an int, so they are
            // copied back rather than converted.
            memcpy(&value, u->value, sizeof value);
            glProgramUniform1i(program, at, value);
            break;
        }
        default: break;
        }
    }
}

// Makes an entry on first use, for unknown names too: that entry keeps the reported flag, and
// spares the GL lookup on later calls. The pointer holds only until the next new name, as the push
// may move the array.
EffectUniform* find_uniform(Effect* e, const char* name)
{
    for (uint64_t i = 0; i < e->uniforms.size; i++)
        if (strcmp(e->uniforms.data[i].name.data, name) == 0) return &e->uniforms.data[i];
    EffectUniform u = {};
    u.name = copy_text(name);
    resolve_uniform(e, &u);
    tw_array_push(&e->uniforms, u);
    return &e->uniforms.data[e->uniforms.size - 1];
}

// Goes by the first letter: "an int", "a vec2".
const char* article(const char* noun)
{
    return strchr("aeiou", noun[0]) != nullptr ? "an" : "a";
}

// A misuse of a name, printed the first time only.
void report_once(const Effect* e, EffectUniform* u, uint32_t setter_type)
{
    if (u->reported) return;
    u->reported = true;
    const char* type = type_name(u->type);
    const char* setter = type_name(setter_type);
    if (u->type == LIBRARY_UNIFORM)
        printf("[Effect %d, %s] Uniform \"%s\" is the library's, set at every draw\n", e->id, e->name.data,
               u->name.data);
    else if (u->type == 0)
        printf("[Effect %d, %s] No uniform \"%s\" (not declared, or not used)\n", e->id, e->name.data, u->name.data);
    else
        printf("[Effect %d, %s] Uniform \"%s\" is %s %s, not %s %s\n", e->id, e->name.data, u->name.data,
               article(type), type, article(setter), setter);
}

// The path of every value setter. Order matters: the type is checked first, an unchanged value
// returns without a flush, and waiting quads are drawn with the old value before the new one is
// stored and uploaded.
void set_uniform(Effect* e, const char* name, uint32_t setter_type, const void* value, size_t size)
{
    EffectUniform* u = find_uniform(e, name);
    if (!accepts(u->type, setter_type)) return report_once(e, u, setter_type);
    // Compared as bytes: setting the same value every frame costs no flush, while 0.0 and -0.0
    // count as different.
    if (u->has_value && memcmp(u->value, value, size) == 0) return;
    draw_quads_waiting_for(e);
    memcpy(u->value, value, size);
    u->has_value = true;
    upload_uniform(e, u);
}

// After a rebuild: each name set before found again in the new programs,
// its value set there when its type is the same; a name whose standing
// changed may be reported again.
void carry_values_over(Effect* e)
{
    for (uint64_t i = 0; i < e->uniforms.size; i++) {
        EffectUniform* u = &e->uniforms.data[i];
        const uint32_t before = u->type;
        resolve_uniform(e, u);
        // If a float became a vec2, or vanished, the old bytes no longer fit: the value is
        // forgotten, and the next set uploads even if its bytes are the same.
        if (u->type != before) {
            u->reported = false;
            u->has_value = false;
        }
        // The new programs start from their own defaults, so a value kept here has to be sent
        // again.
        if (u->has_value) upload_uniform(e, u);
    }
}

// Moves a successful build into e. The old program ids are overwritten without being deleted, so a
// reload must save them first.
void take_build(Effect* e, Build* b)
{
    e->program = b->program[FORM_GENERAL];
    e->one_unit_program = b->program[FORM_ONE_UNIT];
    e->colour_program = b->program[FORM_COLOUR];
    e->max_units = b->max_units;
    for (int form = 0; form < FORM_COUNT; form++)
        for (int k = 0; k < BUILTIN_COUNT; k++)
            e->builtin_location[form][k] = glGetUniformLocation(b->program[form], BUILTIN_NAMES[k]);
    // Textures set by name stay with the samplers of that name.
    for (uint64_t i = 0; i < b->samplers.size; i++)
        for (uint64_t k = 0; k < e->samplers.size; k++)
            if (strcmp(b->samplers.data[i].name.data, e->samplers.data[k].name.data) == 0)
                b->samplers.data[i].texture = e->samplers.data[k].texture;
    // Only after the textures are copied across, since the loop above reads the old names.
    // Clearing b->samplers then leaves e the single owner.
    free_samplers(&e->samplers);
    e->samplers = b->samplers;
    b->samplers = {};
}

void print_failure(int id, const char* name, const char* what, const char* log)
{
    printf("[Effect %d, %s] %s: %s\n", id, name, what, log);
}

// Shared by create_effect and load_effect. The Effect is allocated only once the build has
// succeeded, so a failure leaves nothing in live.
Effect* create_effect_from(const char* name, const char* glsl, int id, char* error, size_t error_size)
{
    Build b = {};
    if (!build_effect(glsl, &b)) {
        write_error(error, error_size, b.log.data);
        print_failure(id, name, "Failed to compile", b.log.data);
        tw_array_free(&b.log);
        return nullptr;
    }
    tw_array_free(&b.log);
    auto* e = static_cast<Effect*>(tw_calloc(1, sizeof(Effect)));
    e->id = id;
    e->name = copy_text(name);
    take_build(e, &b);
    tw_array_push(&effects.live, e);
    write_error(error, error_size, "");
    log_success("[Effect %d, %s] Compiled successfully\n", id, name);
    return e;
}

}  // namespace

// Returns null on failure, with the reason both in error and printed. The caller owns the effect
// until destroy_effect or release_effects.
Effect* create_effect(const char* name, const char* glsl, char* error, size_t error_size)
{
    assert_gl_loaded();
    if (name == nullptr) name = "effect";
    const int id = ++effects.last_id;
    if (glsl == nullptr) {
        write_error(error, error_size, "no text (glsl is null)");
        print_failure(id, name, "Failed to compile", "no text (glsl is null)");
        return nullptr;
    }
    return create_effect_from(name, glsl, id, error, error_size);
}

// The path doubles as the effect's name in messages.
Effect* load_effect(const char* path, char* error, size_t error_size)
{
    assert_gl_loaded();
    assert(path != nullptr && "load_effect: path is null");
    tw_string text = {};
    char reason[160];
    if (!read_shader_text(path, &text, reason, sizeof reason)) {
        const int id = ++effects.last_id;
        write_error(error, error_size, reason);
        print_failure(id, path, "Failed to load", reason);
        return nullptr;
    }
    Effect* e = create_effect_from(path, text.data, ++effects.last_id, error, error_size);
    tw_array_free(&text);
    return e;
}

// The new programs are built in full before e is touched, so on failure it goes on drawing with
// its old ones and false is returned.
bool reload_effect(Effect* e, const char* glsl, char* error, size_t error_size)
{
    assert_effect_usable(e, "reload_effect");
    const char* failure = "Failed to compile, kept the previous program";
    if (glsl == nullptr) {
        write_error(error, error_size, "no text (glsl is null)");
        print_failure(e->id, e->name.data, failure, "no text (glsl is null)");
        return false;
    }
    Build b = {};
    if (!build_effect(glsl, &b)) {
        write_error(error, error_size, b.log.data);
        print_failure(e->id, e->name.data, failure, b.log.data);
        tw_array_free(&b.log);
        return false;
    }
    tw_array_free(&b.log);
    // Drawn while the old programs and values are still in place, since these quads were queued
    // under them.
    draw_quads_waiting_for(e);
    const uint32_t old[FORM_COUNT] = {e->program, e->one_unit_program, e->colour_program};
    take_build(e, &b);
    carry_values_over(e);
    // The canvas still holds the old ids, so it must get the new ones before the next line deletes
    // the old.
    if (effects.current == e) use_current_shading();
    delete_programs(old);
    write_error(error, error_size, "");
    log_success("[Effect %d, %s] Compiled successfully\n", e->id, e->name.data);
    return true;
}

bool reload_effect_file(Effect* e, const char* path, char* error, size_t error_size)
{
    assert_effect_usable(e, "reload_effect_file");
    assert(path != nullptr && "reload_effect_file: path is null");
    tw_string text = {};
    char reason[160];
    if (!read_shader_text(path, &text, reason, sizeof reason)) {
        write_error(error, error_size, reason);
        print_failure(e->id, e->name.data, "Failed to load, kept the previous program", reason);
        return false;
    }
    const bool built = reload_effect(e, text.data, error, error_size);
    tw_array_free(&text);
    return built;
}

// Doesn't touch live or current; the callers see to those. Without delete_gl_objects the program
// ids are simply dropped.
static void free_effect(Effect* e, bool delete_gl_objects)
{
    const uint32_t programs[FORM_COUNT] = {e->program, e->one_unit_program, e->colour_program};
    if (delete_gl_objects) delete_programs(programs);
    for (uint64_t i = 0; i < e->uniforms.size; i++) tw_array_free(&e->uniforms.data[i].name);
    tw_array_free(&e->uniforms);
    free_samplers(&e->samplers);
    tw_array_free(&e->name);
    free(e);
}

void destroy_effect(Effect* e)
{
    if (e == nullptr) return;
    assert_effect_usable(e, "destroy_effect");
    // Must come before current is cleared, as it draws only for the current effect.
    draw_quads_waiting_for(e);
    if (effects.current == e) {
        effects.current = nullptr;
        use_current_shading();
    }
    // The last effect takes the freed place and the list shrinks by one. Each effect is listed
    // once, so carrying on with the loop does no harm.
    for (uint64_t i = 0; i < effects.live.size; i++)
        if (effects.live.data[i] == e) effects.live.data[i] = effects.live.data[--effects.live.size];
    free_effect(e, true);
}

void set_effect(Effect* e)
{
    assert_gl_loaded();
    assert(canvas_batch != nullptr && "set_effect: canvas_batch is null, was setup_canvas() called?");
    if (e != nullptr) assert_effect_usable(e, "set_effect");
    // Setting the same effect again costs no flush.
    if (e == effects.current) return;
    // What was queued so far belongs to the previous shading, so it is drawn before current
    // changes.
    draw_pending_batches();
    effects.current = e;
    use_current_shading();
}

Effect* current_effect()
{
    return effects.current;
}

void set_effect_float(Effect* e, const char* name, float value)
{
    assert_effect_usable(e, "set_effect_float");
    set_uniform(e, name, GL_FLOAT, &value, sizeof value);
}

void set_effect_vec2(Effect* e, const char* name, vec2 value)
{
    assert_effect_usable(e, "set_effect_vec2");
    const float v[2] = {value.x, value.y};
    set_uniform(e, name, GL_FLOAT_VEC2, v, sizeof v);
}

void set_effect_vec4(Effect* e, const char* name, vec4 value)
{
    assert_effect_usable(e, "set_effect_vec4");
    const float v[4] = {value.x, value.y, value.z, value.w};
    set_uniform(e, name, GL_FLOAT_VEC4, v, sizeof v);
}

void set_effect_int(Effect* e, const char* name, int value)
{
    assert_effect_usable(e, "set_effect_int");
    const int32_t v = value;
    set_uniform(e, name, GL_INT, &v, sizeof v);
}

void set_effect_mat4(Effect* e, const char* name, mat4 value)
{
    assert_effect_usable(e, "set_effect_mat4");
    float v[16];
    static_assert(sizeof v == sizeof value, "mat4 is 16 floats");
    // The flattened matrix is stored as it lies in memory; upload_uniform has GL read it by rows.
    memcpy(v, &value, sizeof v);
    set_uniform(e, name, GL_FLOAT_MAT4, v, sizeof v);
}

void set_effect_texture(Effect* e, const char* name, Texture texture)
{
    assert_effect_usable(e, "set_effect_texture");
    assert((texture == 0 || !texture_was_destroyed(texture)) && "set_effect_texture: texture was destroyed");
    for (uint64_t i = 0; i < e->samplers.size; i++) {
        EffectSampler* sampler = &e->samplers.data[i];
        if (strcmp(sampler->name.data, name) != 0) continue;
        if (sampler->type != GL_SAMPLER_2D) {
            EffectUniform* u = find_uniform(e, name);
            return report_once(e, u, GL_SAMPLER_2D);
        }
        // The texture is only remembered here and bound at each flush, so quads already waiting
        // must be drawn before it is replaced.
        if (sampler->texture == texture) return;
        draw_quads_waiting_for(e);
        sampler->texture = texture;
        return;
    }
    // Not a sampler of the program's own: say what it is, once.
    report_once(e, find_uniform(e, name), GL_SAMPLER_2D);
}

// The canvas gets its own shading back first, so it no longer refers to an effect that is about to
// be freed. Clearing the state also starts the ids from 1 again.
void release_effects(bool delete_gl_objects)
{
    if (effects.current != nullptr && canvas_batch != nullptr) canvas_use_shading(canvas_batch, nullptr);
    for (uint64_t i = 0; i < effects.live.size; i++) free_effect(effects.live.data[i], delete_gl_objects);
    tw_array_free(&effects.live);
    effects = {};
}

}  // namespace vostrel
