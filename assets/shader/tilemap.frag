// Tile layer: each pixel finds its cell in the tile data texture (R + 256 G),
// cell 0 is empty, cell n shows tile n - 1 of the tileset, row by row.
// Rows are counted so that the canvas shows map row 0 at its top.
in vec2 v_pixel;
uniform sampler2D tm_u_tilemapTexture;
uniform sampler2D tm_u_tilesetTexture;
uniform ivec2 tm_u_tilemapSize;
uniform ivec2 tm_u_tilesetSize;
uniform ivec2 tm_u_resultSize;
uniform ivec2 tm_u_pixelRatio;
out vec4 fragColour;

void main() {
    ivec2 tileSize = max(tm_u_pixelRatio, ivec2(1));
    vec2 pixel = vec2(v_pixel.x, float(tm_u_resultSize.y) - v_pixel.y);
    ivec2 p = clamp(ivec2(pixel), ivec2(0), max(tm_u_resultSize - 1, ivec2(0)));
    ivec2 cell = clamp(p / tileSize, ivec2(0), max(tm_u_tilemapSize - 1, ivec2(0)));
    vec4 data = texelFetch(tm_u_tilemapTexture, cell, 0);
    int value = int(data.r * 255.0 + 0.5) + 256 * int(data.g * 255.0 + 0.5);
    if (value == 0) discard;
    int columns = max(tm_u_tilesetSize.x / tileSize.x, 1);
    int index = value - 1;
    ivec2 tile = ivec2(index % columns, index / columns) * tileSize;
    fragColour = texelFetch(tm_u_tilesetTexture, tile + (p - cell * tileSize), 0);
}
