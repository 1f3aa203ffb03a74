// The program: the storyboard "Main", then the application with its delegate and the scene
// delegate of the document browser. Files named on the command line are opened on start.
#include <memory>

#include "app/AppDelegate.hpp"
#include "app/MainStoryboard.hpp"
#include "app/interface/BrowserSceneDelegate.hpp"
#include "platform/ui/Application.hpp"

int main(int argc, char** argv) {
  registerMainStoryboard();
  platform::SceneConfiguration scene;
  scene.makeDelegate = [] { return std::make_shared<BrowserSceneDelegate>(); };
  return platform::ApplicationMain(argc, argv, std::make_shared<AppDelegate>(), scene);
}
