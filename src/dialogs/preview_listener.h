#pragma once
// How the Gradients and Texture windows reach an open Filters/Effects dialog
// without knowing it: the dialog registers itself as their listener while it
// exists, and they tell it when the gradient or the texture changed.
class TPreviewListener {
 public:
  virtual ~TPreviewListener() = default;
  // The gradient or texture changed: recompute the preview.
  virtual void RefreshPreview() = 0;
  // The dialog is showing (the Gradients window hides its own apply
  // controls meanwhile).
  virtual bool ListenerShowing() const = 0;
};
