// The GL 1.1 entry points of the browser build, each handed to the fixed-function layer.
#include "platform/gl.h"
#include "platform/glff/glff.h"

extern "C" {

// Each function has C linkage and the GL 1.1 name and signature, so calls written against
// platform/gl.h land here and pass their arguments unchanged to the matching Glff function.
void glEnable(GLenum cap) { GlffEnable(cap); }
void glDisable(GLenum cap) { GlffDisable(cap); }
void glHint(GLenum target, GLenum mode) { GlffHint(target, mode); }
void glBlendFunc(GLenum source, GLenum destination) { GlffBlendFunc(source, destination); }
void glShadeModel(GLenum mode) { GlffShadeModel(mode); }
void glDepthFunc(GLenum func) { GlffDepthFunc(func); }
// The double-precision range and depth arguments are handed on as GLclampd, with no conversion
// here.
void glDepthRange(GLclampd nearValue, GLclampd farValue) { GlffDepthRange(nearValue, farValue); }
void glClearDepth(GLclampd depth) { GlffClearDepth(depth); }
void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) { GlffClearColor(r, g, b, a); }
void glClear(GLbitfield mask) { GlffClear(mask); }
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) { GlffViewport(x, y, width, height); }
// glFinish is reached inside RenderItemsCompile, between glNewList and glEndList.
void glFinish(void) { GlffFinish(); }
void glFlush(void) { GlffFlush(); }
// RenderItemInit captures the current colour and model-view matrix through this call, so those
// values come from the layer.
void glGetFloatv(GLenum name, GLfloat* values) { GlffGetFloatv(name, values); }
void glLightfv(GLenum light, GLenum name, const GLfloat* values) { GlffLightfv(light, name, values); }
void glLightModelfv(GLenum name, const GLfloat* values) { GlffLightModelfv(name, values); }
void glLightModeli(GLenum name, GLint value) { GlffLightModeli(name, value); }
void glMaterialfv(GLenum face, GLenum name, const GLfloat* values) { GlffMaterialfv(face, name, values); }
void glMaterialf(GLenum face, GLenum name, GLfloat value) { GlffMaterialf(face, name, value); }
void glColorMaterial(GLenum face, GLenum mode) { GlffColorMaterial(face, mode); }
// The matrix stack calls; RenderItemDraw uses glPushMatrix, glMultMatrixf and glPopMatrix.
void glMatrixMode(GLenum mode) { GlffMatrixMode(mode); }
void glLoadIdentity(void) { GlffLoadIdentity(); }
void glPushMatrix(void) { GlffPushMatrix(); }
void glPopMatrix(void) { GlffPopMatrix(); }
void glTranslatef(GLfloat x, GLfloat y, GLfloat z) { GlffTranslatef(x, y, z); }
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) { GlffRotatef(angle, x, y, z); }
void glMultMatrixf(const GLfloat* m) { GlffMultMatrixf(m); }
void glFrustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble nearValue, GLdouble farValue) { GlffFrustum(left, right, bottom, top, nearValue, farValue); }
// Immediate-mode vertices between glBegin and glEnd, with the texture coordinate, normal and
// colour calls that set the attributes for the vertices that follow.
void glBegin(GLenum mode) { GlffBegin(mode); }
void glEnd(void) { GlffEnd(); }
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) { GlffVertex3f(x, y, z); }
void glTexCoord2f(GLfloat s, GLfloat t) { GlffTexCoord2f(s, t); }
void glNormal3f(GLfloat x, GLfloat y, GLfloat z) { GlffNormal3f(x, y, z); }
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { GlffColor4f(r, g, b, a); }
void glColor3fv(const GLfloat* v) { GlffColor3fv(v); }
void glColor4fv(const GLfloat* v) { GlffColor4fv(v); }
// The client array calls MeshDraw uses; the pointers are passed on as given, so the arrays must
// stay valid until the draw that reads them.
void glEnableClientState(GLenum array) { GlffEnableClientState(array); }
void glDisableClientState(GLenum array) { GlffDisableClientState(array); }
void glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) { GlffVertexPointer(size, type, stride, pointer); }
void glNormalPointer(GLenum type, GLsizei stride, const GLvoid* pointer) { GlffNormalPointer(type, stride, pointer); }
void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) { GlffTexCoordPointer(size, type, stride, pointer); }
void glColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) { GlffColorPointer(size, type, stride, pointer); }
// Indices are forwarded with their type; MeshDraw passes GL_UNSIGNED_INT.
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) { GlffDrawElements(mode, count, type, indices); }
// Texture names, binding and upload; RenderItemDraw binds item->texture->glName through
// glBindTexture.
void glGenTextures(GLsizei count, GLuint* names) { GlffGenTextures(count, names); }
void glBindTexture(GLenum target, GLuint name) { GlffBindTexture(target, name); }
void glTexParameteri(GLenum target, GLenum name, GLint value) { GlffTexParameteri(target, name, value); }
void glTexEnvi(GLenum target, GLenum name, GLint value) { GlffTexEnvi(target, name, value); }
void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid* pixels) { GlffTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels); }
// The one entry point here that returns a value: the list name GlffGenLists gives back.
GLuint glGenLists(GLsizei range) { return GlffGenLists(range); }
// RenderItemsCompile records RenderItemsDraw between these two calls, and glCallList replays a
// recorded list.
void glNewList(GLuint list, GLenum mode) { GlffNewList(list, mode); }
void glEndList(void) { GlffEndList(); }
void glCallList(GLuint list) { GlffCallList(list); }

}  // extern "C"
