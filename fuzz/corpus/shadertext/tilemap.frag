// Tile layer: each pixel finds its cell in the tile data texture (R + 256 G),
// cell 0 is empty, cell n shows tile n - 1 of the tileset, row by row.
// v_pixel is the canvas pixel (row 0 at the canvas top); pixels past the map's
// size and tiles outside the tileset draw nothing.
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
    ivec2 p = ivec2(floor(v_pixel));
    if (any(lessThan(p, ivec2(0))) || any(greaterThanEqual(p, tm_u_resultSize))) discard;
    ivec2 cell = min(p / tileSize, max(tm_u_tilemapSize - 1, ivec2(0)));
    ivec2 inTile = p - cell * tileSize;
    if (any(greaterThanEqual(inTile, tileSize))) discard;
    vec4 data = texelFetch(tm_u_tilemapTexture, cell, 0);
    int value = int(data.r * 255.0 + 0.5) + 256 * int(data.g * 255.0 + 0.5);
    if (value == 0) discard;
    int columns = max(tm_u_tilesetSize.x / tileSize.x, 1);
    int index = value - 1;
    ivec2 tile = ivec2(index % columns, index / columns) * tileSize;
    if (any(greaterThan(tile + tileSize, tm_u_tilesetSize))) discard;
    fragColour = texelFetch(tm_u_tilesetTexture, tile + inTile, 0);
}
