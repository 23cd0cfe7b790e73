// The bare floor program: an SDL window with a GL 3.3 core context, made the way the
// program makes its own, then frames of `quads` textured 32 x 32 quads (one texture, one
// draw each, as a plain renderer would) paced like the program (swap interval 1 where it can
// be set, else a 16 ms limiter). With `quads` 0 a frame is a clear and a swap.
// Usage: bench_floor [quads]   (runs until killed; the preloaded frame watch ends it)
#define SDL_MAIN_HANDLED
#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <stdio.h>
#include <stdlib.h>

enum { WIDTH = 1280, HEIGHT = 720, SIDE = 32, FRAME_MS = 16 };

static const char* VERTEX =
    "#version 330\nin vec2 a_position;\nuniform vec2 u_offset;\nout vec2 v_texcoord;\n"
    "void main() { v_texcoord = a_position; vec2 p = (a_position * 32.0 + u_offset) / vec2(640.0, -360.0) + vec2(-1.0, 1.0);\n"
    "gl_Position = vec4(p, 0.0, 1.0); }\n";
static const char* FRAGMENT =
    "#version 330\nin vec2 v_texcoord;\nuniform sampler2D u_texture;\nout vec4 colour;\n"
    "void main() { colour = texture(u_texture, v_texcoord); }\n";

static GLuint compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, NULL);
    glCompileShader(shader);
    return shader;
}

int main(int argc, char** argv) {
    int quads = argc > 1 ? atoi(argv[1]) : 0;
    SDL_Init(SDL_INIT_VIDEO);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WIDTH, HEIGHT,
                                          SDL_WINDOW_OPENGL);
    if (!window || !SDL_GL_CreateContext(window)) {
        fprintf(stderr, "floor: no window or context: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(1);
    glewExperimental = GL_TRUE;
    glewInit();
    glGetError();

    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, VERTEX));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, FRAGMENT));
    glLinkProgram(program);
    glUseProgram(program);
    GLint offset = glGetUniformLocation(program, "u_offset");

    GLuint vao, buffer, texture;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    static const float corners[12] = {0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 1};
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    GLint position = glGetAttribLocation(program, "a_position");
    glEnableVertexAttribArray((GLuint)position);
    glVertexAttribPointer((GLuint)position, 2, GL_FLOAT, GL_FALSE, 0, NULL);

    static unsigned char pixels[SIDE * SIDE * 4];
    for (int i = 0; i < SIDE * SIDE; i++) {
        pixels[i * 4 + 0] = (unsigned char)(i * 7);
        pixels[i * 4 + 1] = (unsigned char)(i * 3);
        pixels[i * 4 + 2] = 200;
        pixels[i * 4 + 3] = 255;
    }
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, SIDE, SIDE, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    for (unsigned frame = 0;; frame++) {
        Uint32 start = SDL_GetTicks();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) return 0;
        }
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < quads; i++) {
            float x = (float)((i * 37 + frame * 3) % (WIDTH - SIDE)), y = (float)((i * 53 + frame * 2) % (HEIGHT - SIDE));
            glUniform2f(offset, x, y);
            glDrawArrays(GL_TRIANGLES, 0, 6);
        }
        SDL_GL_SwapWindow(window);
        Uint32 elapsed = SDL_GetTicks() - start;
        if (elapsed < FRAME_MS) SDL_Delay(FRAME_MS - elapsed);
    }
}
